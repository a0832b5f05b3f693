#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, each on seeds that the sample
# generator and the tools make. Prints the executions per target; exits non-zero on a finding.
#   scripts/fuzz.sh <fuzz build folder> [seconds per target] [targets...]
set -euo pipefail
build=$(cd "${1:?usage: fuzz.sh <fuzz build folder> [seconds] [targets...]}" && pwd)
seconds=${2:-20}
shift 2 || shift $#
gen="$build/samplegen/karstkit_samplegen"
corpus="$build/fuzz-corpus"
seeds="$build/fuzz-seeds"

# Seeds: small well-formed inputs of every format, and the index files the tools write for them.
rm -rf "$seeds" && mkdir -p "$seeds"/{evd,archive,udas,pack,idx-cutscene,idx-archive,idx-udas,names,texture,roundtrip,manifest,zip}
for s in 1 2 3; do
  "$gen" evd "$seeds/evd/s$s.evd" --members $((s * 3)) --bytes $((s * 700)) --seed $s --tpl 1 --textures 3,12345
  "$gen" archive-evd "$seeds/archive" --name "s$s" --members $((s * 3)) --bytes $((s * 700)) --seed $s
  "$gen" udas "$seeds/udas/s$s.udas" --members $((s * 3)) --bytes $((s * 700)) --seed $s --sound $((s == 2 ? 0 : 4))
  "$gen" pack "$seeds/pack/0000000$s.pack" --entries $((s * 3)) --bytes $((s * 700)) --seed $s
done
"$gen" textures "$seeds/texture" --side 16
tool_index() {  # program, archive folder, index seed folder
  local scratch
  scratch=$(mktemp -d)
  cp "$2"/* "$scratch"/ 2>/dev/null || true
  (cd "$scratch" && "$1" -x </dev/null >/dev/null 2>&1) || true
  cp "$scratch"/*.idx "$3"/ 2>/dev/null || true
  rm -rf "$scratch"
}
tool_index "$build/evd_tool/Karstvale_EVD_Tool" "$seeds/evd" "$seeds/idx-cutscene"
tool_index "$build/evd_archive_tool/Karstvale_EVD_Archive_Tool" "$seeds/archive" "$seeds/idx-archive"
tool_index "$build/udas_tool/Karstvale_UDAS_Tool" "$seeds/udas" "$seeds/idx-udas"
printf '000000a0' >"$seeds/names/a"; printf '0000ABcd\\sub.d\\0003.dds' >"$seeds/names/b"
# A mod package's manifest, karstmod's state and its journal.
h=0123456789abcdef0123456789abcdef
printf 'karstmod package 1\r\nname Green hats\r\narchive udas sound/Stage01.udas\r\nput %s %s 3 member-0001.bin Stage01\\a.bin\r\ndelete %s Stage01\\b.bin\r\nfiles\r\nput - %s 3 member-0001.bin notes.txt\r\n' \
  $h $h $h $h >"$seeds/manifest/package"
printf 'karstmod state 1\r\nnext 3\r\nmod mod-1 Green hats\r\nfile original-2 %s 12 st01.evd\r\nfile - - 0 a/b.txt\r\n' $h >"$seeds/manifest/state"
printf 'karstmod journal 1\r\ncommit\r\nprepared mod-1.manifest.txt\r\nstep new keep original-2 st01.evd\r\ndrop mod-0.manifest.txt\r\n' >"$seeds/manifest/journal"
# Zips of a small package, stored and deflated, with its folder at the root or its files,
# where the machine has Python to write them.
if command -v python3 >/dev/null 2>&1; then
  python3 - "$seeds/zip" <<'PY'
import sys, zipfile
for name, method, root, zip64 in (("stored", zipfile.ZIP_STORED, "mod/", False),
                                  ("deflated", zipfile.ZIP_DEFLATED, "", False),
                                  ("zip64", zipfile.ZIP_DEFLATED, "mod/", True)):
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}.zip", "w", method) as z:
        for path, data in (("manifest.txt", b"karstmod 1\r\n"), ("members/a.bin", b"\0" * 300),
                           ("members/\u00e9.bin", b"abc")):
            with z.open(root + path, "w", force_zip64=zip64) as w:
                w.write(data)
PY
fi
# The round trip's choices: which sample, which edits. One seed per sample to begin with.
for s in $(seq 0 17); do printf "\\x$(printf '%02x' "$s")\\x01\\x02\\x07\\x13" >"$seeds/roundtrip/s$s"; done

seed_for() {
  case "$1" in
    fuzz_evd_cutscene) echo evd ;;
    fuzz_evd_general) echo archive ;;
    fuzz_cutscene_index) echo idx-cutscene ;;
    fuzz_general_index) echo idx-archive ;;
    fuzz_udas_reader) echo udas ;;
    fuzz_udas_index) echo idx-udas ;;
    fuzz_pack_reader) echo pack ;;
    fuzz_pack_names) echo names ;;
    fuzz_texture) echo texture ;;
    fuzz_archive_input) echo pack ;;
    fuzz_karst_cutscene) echo evd ;;
    fuzz_karst_generalevd) echo archive ;;
    fuzz_karst_udas) echo udas ;;
    fuzz_karst_pack) echo pack ;;
    fuzz_round_trip) echo roundtrip ;;
    fuzz_mod_manifest) echo manifest ;;
    fuzz_zip_reader) echo zip ;;
  esac
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi
status=0
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t"
  log="$build/fuzz-$t.log"
  if (cd "$build" && ASAN_OPTIONS=detect_leaks=1 "./fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -malloc_limit_mb=64 -timeout=10 -print_final_stats=1 "$corpus/$t" "$seeds/$(seed_for "$t")" >"$log" 2>&1); then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    printf '%-22s %12s executions in %ss, no finding\n' "$t" "$runs" "$seconds"
  else
    printf '%-22s FINDING, see %s\n' "$t" "$log"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
