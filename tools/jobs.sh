# Sourced by the build commands. quillory_jobs KB prints how many compiler jobs to run: one
# per core, but no more than the available memory allows at KB kilobytes a job (at least 1).
# QUILLORY_JOBS set in the environment wins.
quillory_jobs() {
  if [ -n "${QUILLORY_JOBS:-}" ]; then
    echo "$QUILLORY_JOBS"
    return
  fi
  local jobs avail_kb mem_jobs
  jobs=$(nproc)
  avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  mem_jobs=$((avail_kb / $1))
  ((mem_jobs < 1)) && mem_jobs=1
  ((mem_jobs < jobs)) && jobs=$mem_jobs
  echo "$jobs"
}
