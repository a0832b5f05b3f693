#!/usr/bin/env bash
# Speed of the Windows build under wine, as a ratio to a yardstick that does the same
# file work with the C runtime alone (bench/wine_yardstick.c, built with the same
# toolchain): wine's own file creation dominates and grows with the folder, so only
# the ratio means something.
#
#   bench/wine.sh [--entries N] [--bytes B] [--repeat R] [--build DIR] [--work DIR]
#
# Needs the Windows build (cmake --workflow --preset windows, into build/windows, or
# --build DIR) and its wine prefix. Each run starts in a fresh folder. Prints one row per
# command: the best of R runs in seconds, the yardstick's best, and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."

entries=5000 bytes=400 repeat=3 build=build/windows work=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --entries) entries=$2; shift 2 ;;
    --bytes) bytes=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

build=$(cd "$build" && pwd)
run="$PWD/cmake/wine-run.sh $build/wineprefix"
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/karst-wine-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

x86_64-w64-mingw32-gcc-posix -O2 -static -Wall -Wextra -o "$work/wine_yardstick.exe" bench/wine_yardstick.c
$run "$build/samplegen/karst_samplegen.exe" pack "$work/000000a0.pack" \
  --entries "$entries" --bytes $((entries * bytes)) >/dev/null

# best_of <label> <command...>: the shortest wall time of $repeat runs, each in a
# fresh folder $work/run.
best_of() {
  local best=""
  for _ in $(seq "$repeat"); do
    rm -rf "$work/run" && mkdir -p "$work/run" && cp "$work/000000a0.pack" "$work/run/"
    if [ "$1" = "-c" ]; then
      (cd "$work/run" && $run "$build/pack_tool/Packwright.exe" -x 000000a0.pack >/dev/null && rm 000000a0.pack)
    fi
    local start end
    start=$(date +%s.%N)
    (cd "$work/run" && "${@:2}" >/dev/null)
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-}" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
  done
  echo "$best"
}

ex=$(best_of -x $run "$build/pack_tool/Packwright.exe" -x 000000a0.pack)
cr=$(best_of -c $run "$build/pack_tool/Packwright.exe" -c 000000a0)
yard=$(best_of yard $run "$work/wine_yardstick.exe" 000000a0 "$entries" "$bytes")
printf '| Command | Entries | Bytes each | Seconds | Yardstick seconds | Ratio |\n'
printf '|---|---|---|---|---|---|\n'
for row in "Packwright.exe -x:$ex" "Packwright.exe -c:$cr"; do
  awk -v name="${row%%:*}" -v t="${row##*:}" -v y="$yard" -v n="$entries" -v b="$bytes" \
    'BEGIN { printf "| %s | %d | %d | %.2f | %.2f | %.2f |\n", name, n, b, t, y, t / y }'
done
