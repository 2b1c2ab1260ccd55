#!/usr/bin/env bash
# Writes the committed seed corpora of the fuzz targets into fuzz/corpus/<target>/: a few valid
# inputs of each reader and a few near misses, so every run starts from the formats' shapes.
# Audio seeds are not committed; fuzz/run.sh makes them with sox.
set -euo pipefail
corpus="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/corpus"
rm -rf "$corpus"
seed() { mkdir -p "$corpus/$1"; printf '%b' "$3" >"$corpus/$1/$2"; }

rec='{\n    "path": "/srv/dictées/Rec1.wav",\n    "job_number": 12,\n    "author": "Dr Lévy",\n    "work_type": "GENERAL",\n    "status": "DONE",\n    "created": "2026-03-01T10:20:30.123456",\n    "completed": null,\n    "duration_s": 65.25,\n    "notes": "deux\\nlignes"\n  }'
seed fuzz_list_file empty '[]'
seed fuzz_list_file one "[\n  $rec\n]"
seed fuzz_list_file offsets '[{"path": "a.wav", "created": "2026-03-01 10:20+01:00", "completed": "2026-03-02T00:00:00Z", "status": "IN_PROGRESS"}]'
seed fuzz_list_file odd_members '[{"path": "b.wav", "created": "2026-03-01", "job_number": "12", "duration_s": 3, "notes": null, "completed": false, "extra": [1, {"x": 1e-05}]}, 7, "x", {"path": 3}]'
seed fuzz_list_file dropped '[{"path": "c.wav", "status": "Terminé", "created": "2026-03-01"}, {"path": "d.wav"}]'
seed fuzz_list_file object '{"path": "x"}'
seed fuzz_list_file number '42'

# The partial reader: lists of the recordings a.wav and b.wav its folder holds, and near misses.
a='{"path": "a.wav", "status": "DONE", "created": "2026-03-01T10:20:30"}'
b='{"path": "b.wav", "created": "2026-03-01", "notes": "x,}]"}'
seed fuzz_list_parts two "[\n  $a,\n  $b\n]"
seed fuzz_list_parts one_written "[\n  $rec\n]"
seed fuzz_list_parts brace_between "[$a}$b]"
seed fuzz_list_parts crossed '[{"path": "a.wav", "x": [1}], "created": "2026-03-01"]'
seed fuzz_list_parts number_key "[$a, {1e999: 1}]"
seed fuzz_list_parts overflow_value "[$a, {\"path\": \"b.wav\", \"created\": \"2026-03-01\", \"duration_s\": 1e999}]"

seed fuzz_settings defaults '{\n  "pedal": {\n    "enabled": true,\n    "model": "RS27H/N",\n    "vid": 1972,\n    "pid": 272,\n    "skip_ms": 3000\n  },\n  "general": {\n    "author": "",\n    "auto_play": false,\n    "theme": "light"\n  },\n  "window": {\n    "x": 100,\n    "y": 100,\n    "width": 1280,\n    "height": 800\n  },\n  "recent": []\n}'
seed fuzz_settings partial '{"general": {"theme": "dark"}}'
seed fuzz_settings unknown_keys '{"zz": 1, "pedal": {"model": "Personnalisé", "vid": "0x7b4", "x": [true]}, "window": {"x": 1e6, "w": null}}'
seed fuzz_settings wrong_types '{"window": [], "recent": [1, null, "/tmp"], "general": "dark", "pedal": null}'
seed fuzz_settings not_object '["pedal"]'
seed fuzz_settings broken '{"general": {"theme": "dark",}}'

for d in '2026-03-01' '2026-03-01T10:20:30.123456' '2026-03-01 10:20' '2026-W09-7T10:00Z' \
  '2026-060T23:59:59+01:00' '20260301T102030,5-0530' '2024-02-29T23:59:59.9999999' '2026-13-01'; do
  seed fuzz_date_time "d$((${#d}))-$(echo "$d" | md5sum | cut -c1-8)" "$d"
done

n=0
for h in '0x7b4' ' 0X7B4 ' '-0x10' '+7b4' '0x' '7fffffffffffffff' '0x8000000000000000' '7b4z'; do
  seed fuzz_hex_id "h$((n++))" "$h"
done

n=0
for v in ' -42 ' '"+17"' '3.9' '-0.0' 'true' '[1, "2", {"a": null}]' '18446744073709551615' '1e300'; do
  seed fuzz_whole_number "v$((n++))" "$v"
done
seed fuzz_whole_number double_third '\x55\x55\x55\x55\x55\x55\xd5\x3f'

# Reports: a length byte, then that many bytes (Olympus: the second byte; Infinity: the first).
seed fuzz_pedal_report press_release '\x02\x00\x04\x02\x00\x06\x02\x00\x00'
seed fuzz_pedal_report single_byte '\x02\x00\x04\x01\x00\x08\x00\x12\x00\x00\x00\x00\x00\x00'
seed fuzz_pedal_report other_bits '\x02\x00\x01\x02\x00\x10\x02\x00\x0e\x00'
echo "seeds written to $corpus"
