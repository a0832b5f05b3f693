#!/usr/bin/env bash
# What it costs that a repacked archive is on the storage device before it takes its
# name (the archive writer flushes the finished temporary file, then the folder).
#
#   bench/durability.sh [--small N] [--large-mb N] [--repeat N] [--work DIR] [--build DIR]
#
# Needs a release build (build/release, or --build DIR) and a C compiler (cc).
#
# Two repacks with Karstvale_UDAS_Tool -p, from the files its -x wrote:
#   small: --small members (default 20000) of about 400 bytes each;
#   large: 4 members of --large-mb / 4 MiB each (default 512 MiB in all).
# Each is timed three ways, --repeat times each (default 3, the median is shown):
#   flushed    the program as built;
#   unflushed  the same program with fsync and fdatasync made to do nothing (a
#              preloaded shim compiled here), i.e. what the repack cost before;
#   tar + sync `tar -cf` of the same files, then `sync` of the tar file alone: the
#              same guarantee given to tar's output.
# Before every run the previous output is deleted and `sync` is called, so each run
# starts with its inputs cached and nothing else left to write back. The cost of the
# flush is the difference between the first two columns. Linux only (the shim).

set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
small=20000
large_mb=512
repeat=3
work_parent="${TMPDIR:-/tmp}"
build="$root/build/release"

while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=$2; shift 2 ;;
    --large-mb) large_mb=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --work) work_parent=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "durability: unknown option $1" >&2; exit 2 ;;
  esac
done

GEN="$build/samplegen/karstkit_samplegen"
TOOL="$build/bin/Karstvale_UDAS_Tool"
for program in "$GEN" "$TOOL"; do
  [ -x "$program" ] || { echo "durability: $program is missing (build the release preset first)" >&2; exit 1; }
done

scratch=$(mktemp -d "$work_parent/karst_durability.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# fsync and fdatasync that do nothing.
cat >"$scratch/nosync.c" <<'EOF'
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
EOF
cc -shared -fPIC -O2 -o "$scratch/nosync.so" "$scratch/nosync.c"

# seconds COMMAND...: runs the command and prints its wall time in seconds.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "durability: $* failed" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

repack() { (cd "$1" && "$TOOL" -p); }
repack_unflushed() { (cd "$1" && LD_PRELOAD="$scratch/nosync.so" "$TOOL" -p); }
tar_sync() { tar -cf "$1/st01.tar" -C "$1" st01 && sync "$1/st01.tar"; }

printf '| repack | members | MiB | flushed s | unflushed s | flush cost | tar + sync s |\n'
printf '| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n'
row() {
  local label=$1 count=$2 bytes=$3
  local dir="$scratch/$label"
  mkdir -p "$dir"
  "$GEN" udas "$dir/st01.udas" --members "$count" --bytes "$bytes" --seed 1 >/dev/null
  (cd "$dir" && "$TOOL" -x >/dev/null)
  local flushed=() unflushed=() tarred=()
  repack "$dir" >/dev/null  # untimed: every input in the page cache
  for _ in $(seq "$repeat"); do
    rm -f "$dir/st01.udas" "$dir/st01.tar"; sync
    flushed+=("$(seconds repack "$dir")")
    rm -f "$dir/st01.udas"; sync
    unflushed+=("$(seconds repack_unflushed "$dir")")
    sync
    tarred+=("$(seconds tar_sync "$dir")")
  done
  local f u t
  f=$(median "${flushed[@]}"); u=$(median "${unflushed[@]}"); t=$(median "${tarred[@]}")
  awk -v l="$label" -v c="$count" -v b="$bytes" -v f="$f" -v u="$u" -v t="$t" 'BEGIN {
    printf "| %s | %d | %.0f | %.3f | %.3f | %+.3f s (%.2fx) | %.3f |\n", l, c, b / 1048576, f, u, f - u, (u > 0 ? f / u : 0), t }'
  rm -rf "$dir"
}

row small "$small" $((small * 400))
row large 4 $((large_mb * 1048576))
