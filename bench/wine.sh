#!/usr/bin/env bash
# Speed of the Windows build under wine, as a ratio to a yardstick that does the same
# file work with the C runtime alone (bench/wine_yardstick.c, built with the same
# toolchain): wine's own file creation dominates and grows with the folder, so only
# the ratio means something.
#
#   bench/wine.sh [--entries N] [--bytes B] [--repeat R] [--programs LIST]
#                 [--build DIR] [--work DIR]
#
# Needs the Windows build (cmake --workflow --preset windows, into build/windows, or
# --build DIR) and its wine prefix. For each program of --programs (a quoted list of
# evd archive udas pack; default all four) it generates an archive of N members of
# about B bytes each (default 5,000 of 400), extracts it once untimed, and lists the
# files that extraction wrote with their sizes. Then, R times (default 3) in turn:
#   -x         the program's extraction in a fresh folder, beside the yardstick writing
#              the same files (same names, folders and sizes) from the same archive,
#              read through, and an index file;
#   -p / -c    the program's repack (Packwright: creation) from a copy of the
#              extraction, beside the yardstick reading the same files (size, open,
#              read, close each) into one output, flushed and moved into place.
# Packwright and its yardstick print a line per entry, the archive tools a few lines.
# The wine server is kept running throughout (and ended at the end), so that no run
# pays for its start.
# Prints one row per command: the median wall time of the R runs, the yardstick's
# median, and their ratio.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

entries=5000 bytes=400 repeat=3 build=build/windows work="" programs="evd archive udas pack"
while [ "$#" -gt 0 ]; do
  case "$1" in
    --entries) entries=$2; shift 2 ;;
    --bytes) bytes=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

build=$(cd "$build" && pwd)
run="$PWD/cmake/wine-run.sh $build/wineprefix"
$run  # the prefix, made once
# The wine server stays up for the whole run: one that ends between two runs (it does
# a few seconds after its last program) makes the next run pay for its start.
WINEPREFIX="$build/wineprefix" wineserver -p
cleanup() {
  WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
  [ -n "$scratch" ] && rm -rf "$scratch"
}
scratch=""
trap cleanup EXIT
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/karst-wine-bench.XXXXXX)
  scratch=$work
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

x86_64-w64-mingw32-gcc-posix -O2 -static -Wall -Wextra -o "$work/wine_yardstick.exe" bench/wine_yardstick.c
gen="$build/samplegen/karstkit_samplegen.exe"

# seconds DIR COMMAND...: the wall time of COMMAND run in DIR, its output discarded.
seconds() {
  local dir=$1; shift
  local start end
  start=$EPOCHREALTIME
  (cd "$dir" && "$@" </dev/null >/dev/null 2>&1) || { echo "wine.sh: '$*' failed in $dir" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '| Program | Command | Entries | Bytes each | Seconds | Yardstick seconds | Ratio |\n'
printf '|---|---|---|---|---|---|---|\n'
row() {
  awk -v p="$1" -v c="$2" -v n="$entries" -v b="$bytes" -v t="$3" -v y="$4" \
    'BEGIN { printf "| %s | %s | %d | %d | %.2f | %.2f | %.2f |\n", p, c, n, b, t, y, t / y }'
}

total=$((entries * bytes))
for format in $programs; do
  src="$work/$format.src"
  rm -rf "$src" && mkdir -p "$src"
  print=""
  case "$format" in
    evd)
      program=Karstvale_EVD_Tool; exe="$build/bin/Karstvale_EVD_Tool.exe"; archive=st01.evd; tree=st01
      x=(-x); p=(-p); pname=-p; output=st01.evd; index=st01.idx
      $run "$gen" evd "$src/$archive" --members "$entries" --bytes "$total" --seed 1 --tpl 4 >/dev/null ;;
    archive)
      program=Karstvale_EVD_Archive_Tool; exe="$build/bin/Karstvale_EVD_Archive_Tool.exe"; archive=st01.evd
      tree=st01; x=(-x); p=(-p); pname=-p; output=st01.evd; index=st01.idx
      $run "$gen" archive-evd "$src" --members "$entries" --bytes "$total" --seed 1 --name st01 >/dev/null ;;
    udas)
      program=Karstvale_UDAS_Tool; exe="$build/bin/Karstvale_UDAS_Tool.exe"; archive=st01.udas; tree=st01
      x=(-x); p=(-p); pname=-p; output=st01.udas; index=st01.idx
      $run "$gen" udas "$src/$archive" --members "$entries" --bytes "$total" --seed 1 --sound 4 >/dev/null ;;
    pack)
      program=Packwright; exe="$build/bin/Packwright.exe"; archive=000000a0.pack; tree=000000a0
      x=(-x "$archive"); p=(-c "$tree"); pname=-c; output=000000a0.pack; index=000000a0.idx; print=print
      $run "$gen" pack "$src/$archive" --entries "$entries" --bytes "$total" --seed 1 >/dev/null ;;
    *) echo "unknown program $format" >&2; exit 2 ;;
  esac
  # The extraction, once, untimed: what the yardstick writes and reads.
  extracted="$work/$format.extracted"
  rm -rf "$extracted" && mkdir -p "$extracted" && cp "$src/$archive" "$extracted/"
  seconds "$extracted" $run "$exe" "${x[@]}" >/dev/null
  (cd "$extracted" && find "$tree" -type f ! -name '.*' -printf '%s %p\n' | sed 's|/|\\|g') >"$work/list.txt"

  tool_x=() yard_x=() tool_p=() yard_p=()
  for _ in $(seq "$repeat"); do
    rm -rf "$work/run" && mkdir -p "$work/run" && cp "$src/$archive" "$work/run/"
    tool_x+=("$(seconds "$work/run" $run "$exe" "${x[@]}")")
    rm -rf "$work/run" && mkdir -p "$work/run" && cp "$src/$archive" "$work/run/"
    yard_x+=("$(seconds "$work/run" $run "$work/wine_yardstick.exe" x "$work/list.txt" "$archive" "$index" $print)")
    rm -rf "$work/run" && cp -a "$extracted" "$work/run" && rm -f "$work/run/$archive"
    tool_p+=("$(seconds "$work/run" $run "$exe" "${p[@]}")")
    rm -rf "$work/run" && cp -a "$extracted" "$work/run" && rm -f "$work/run/$archive"
    yard_p+=("$(seconds "$work/run" $run "$work/wine_yardstick.exe" c "$work/list.txt" "$output" $print)")
  done
  row "$program" "${x[0]}" "$(median "${tool_x[@]}")" "$(median "${yard_x[@]}")"
  row "$program" "$pname" "$(median "${tool_p[@]}")" "$(median "${yard_p[@]}")"
  rm -rf "$src" "$extracted" "$work/run"
done
