# Sourced by the pool harness and the share benchmark, with $work (a fresh folder), $pids (the
# processes to stop at exit) and skip (gives up with exit status 77): starts Debian's Samba on
# 127.0.0.1 only, on a free private port, with a private configuration serving $share as
# "pool"; sets $port and $share. mount_share HOME MOUNT_POINT mounts it with smbnetfs in the
# calling mount namespace, in a background process ($! its pid).

# A free port on the loopback.
port=""
for p in $(seq 14450 14650); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
    port=$p
    break
  fi
done
[ -n "$port" ] || skip "no free port on 127.0.0.1"

share="$work/share"
mkdir -p "$share" "$work"/{run,lock,state,cache,private,ncalrpc,log}
chmod 777 "$share"
cat >"$work/smb.conf" <<EOF
[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  pid directory = $work/run
  lock directory = $work/lock
  state directory = $work/state
  cache directory = $work/cache
  private dir = $work/private
  ncalrpc dir = $work/ncalrpc
  log file = $work/log/%m.log
  map to guest = Bad User
  guest account = root
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  server min protocol = SMB2
[pool]
  path = $share
  read only = no
  guest ok = yes
  guest only = yes
  force user = root
EOF
# In a session of its own: at its end smbd signals its whole process group, which must not
# be the test command's.
setsid smbd --foreground --no-process-group --configfile="$work/smb.conf" --debug-stdout -d0 \
  >"$work/smbd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  smbclient -s "$work/smb.conf" -p "$port" -N //127.0.0.1/pool -c ls >/dev/null 2>&1 && break
  sleep 0.1
done
smbclient -s "$work/smb.conf" -p "$port" -N //127.0.0.1/pool -c ls >/dev/null 2>&1 ||
  {
    cat "$work/smbd.log"
    skip "the private Samba server did not start"
  }

# The client's own configuration: SMB2 and later, no NetBIOS, no browsing, a guest login.
mount_share() {
  local home=$1 mnt=$2
  mkdir -p "$home/.smb" "$home/cache" "$mnt"
  {
    echo "[global]"
    echo "  client min protocol = SMB2"
    echo "  disable netbios = yes"
    echo "  name resolve order = host"
    echo "  cache directory = $home/cache"
    echo "  lock directory = $home/cache"
    echo "  state directory = $home/cache"
  } >"$home/.smb/smb.conf"
  printf 'auth "guest" ""\nsmb_query_browsers false\n' >"$home/.smb/smbnetfs.conf"
  chmod 600 "$home/.smb/smbnetfs.conf"
  HOME=$home smbnetfs "$mnt" -f -o config="$home/.smb/smbnetfs.conf" >"$home/smbnetfs.log" 2>&1 &
}
