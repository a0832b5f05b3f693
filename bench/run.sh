#!/usr/bin/env bash
# Benchmark of the four programs on large generated archives, against tar and cp.
#
#   bench/run.sh [--size-mb N] [--members N] [--entries N] [--repeat N]
#                [--scale-mb N] [--no-scaling] [--formats LIST]
#                [--markdown out.md] [--work DIR] [--build DIR] [--keep]
#
# Needs a release build (cmake --workflow --preset release, into build/release; or
# --build DIR) and GNU time at /usr/bin/time (Debian package "time"). --formats takes
# a quoted list of: evd archive udas pack (default all four).
#
# What it does, per format (cutscene EVD, general EVD, UDAS, texture pack):
#   1. karst_samplegen writes one archive of --size-mb MiB (default 1024) with
#      --members members (default 5000; the texture pack has --entries entries,
#      default 10000) into a scratch folder (a new folder below /tmp or --work).
#   2. Extraction: the program's -x, then `tar -xf` of a tar that holds exactly the
#      member files that -x wrote, and `cp` of the archive.
#   3. Repack: the program's -p (Packwright: -c) from the extracted files, then
#      `tar -cf` of those same files. The repacked archive is compared with the
#      generated one (the "same bytes" note).
#   Each command runs --repeat times (default 3); the table gives the median wall
#   time, MiB/s (archive size / median time), the highest peak memory (maximum resident
#   set size from `/usr/bin/time -v`) and the ratio to tar and cp measured in the
#   same run.
# Scaling: the same commands at 100, 1,000 and 10,000 members with one total size
# (--scale-mb MiB, default 256), to show whether the cost grows linearly with the
# member count, and that memory does not grow with the data.
# Packwright is left out, with a note, when it is not built or `karst_samplegen pack`
# fails.
#
# Page cache: every run is done under the same, warm conditions. Each command (tool,
# tar and cp alike) is first run once untimed, so its inputs sit in the page cache;
# the timed repetitions then alternate tool, tar (and cp). Before every run its
# previous output is deleted and `sync` is called, so every run starts with its input
# cached and nothing left to write back; its own output goes to the page cache and
# is not flushed inside the timing. Wall time is taken around the command with
# bash's EPOCHREALTIME (the same wrapper for the tool and for tar/cp).
#
# The scratch folder is removed at the end (--keep leaves it). A run at the default
# size needs about 5 GiB of free disk at a time and takes three to seven minutes
# (on 2 cores; the sample generation is part of it).

set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

size_mb=1024
members=5000
entries=10000
repeat=3
scale_mb=256
scaling=1
formats="evd archive udas pack"
markdown=""
work_parent="${TMPDIR:-/tmp}"
build="$root/build/release"
keep=0

usage() {
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit "${1:-2}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --no-scaling|--keep|-h|--help) ;;
    *) [ $# -ge 2 ] || { echo "bench: $1 needs a value" >&2; usage; } ;;
  esac
  case "$1" in
    --size-mb) size_mb=$2; shift 2 ;;
    --members) members=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --scale-mb) scale_mb=$2; shift 2 ;;
    --no-scaling) scaling=0; shift ;;
    --formats) formats=$2; shift 2 ;;
    --markdown) markdown=$2; shift 2 ;;
    --work) work_parent=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage 0 ;;
    *) echo "bench: unknown option $1" >&2; usage ;;
  esac
done

for n in "$size_mb" "$members" "$entries" "$repeat" "$scale_mb"; do
  case "$n" in ''|*[!0-9]*) echo "bench: not a number: $n" >&2; exit 2 ;; esac
done
[ "$repeat" -ge 1 ] || { echo "bench: --repeat must be at least 1" >&2; exit 2; }
if [ -n "$markdown" ]; then
  case "$markdown" in /*) ;; *) markdown="$PWD/$markdown" ;; esac
fi

if ! /usr/bin/time -v true >/dev/null 2>&1; then
  echo "bench: GNU time is needed at /usr/bin/time (Debian: apt-get install time)" >&2
  exit 1
fi
for t in tar cp sync cmp awk; do
  command -v "$t" >/dev/null || { echo "bench: $t is needed" >&2; exit 1; }
done

build_dir=$(cd "$build" 2>/dev/null && pwd) || { echo "bench: no build folder $build (cmake --workflow --preset release)" >&2; exit 1; }
build=$build_dir
GEN="$build/samplegen/karst_samplegen"
EVD_TOOL="$build/evd_tool/Karstvale_EVD_Tool"
ARCHIVE_TOOL="$build/evd_archive_tool/Karstvale_EVD_Archive_Tool"
UDAS_TOOL="$build/udas_tool/Karstvale_UDAS_Tool"
PACKWRIGHT="$build/pack_tool/Packwright"
for p in "$GEN" "$EVD_TOOL" "$ARCHIVE_TOOL" "$UDAS_TOOL"; do
  [ -x "$p" ] || { echo "bench: $p is missing (cmake --workflow --preset release)" >&2; exit 1; }
done

mkdir -p "$work_parent"
scratch=$(mktemp -d "$work_parent/karst-bench.XXXXXX")
scratch=$(cd "$scratch" && pwd)  # absolute: the runs change folders
cleanup() {
  if [ "$keep" = 1 ]; then echo "bench: scratch folder kept: $scratch" >&2; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

need_kb=$(( size_mb * 1024 * 5 + 1024 * 1024 ))
free_kb=$(df -Pk "$scratch" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "bench: warning: $((free_kb / 1024)) MiB free in $scratch, about $((need_kb / 1024)) MiB needed" >&2
fi

log() { printf "%s\n" "$*" >&2; }

# ---------------------------------------------------------------- measuring

# run_in DIR CMD...: runs CMD in DIR under GNU time with no input and no output;
# sets LAST_SECS (wall time) and LAST_KB (peak resident set). Stops the benchmark
# when the command fails.
LAST_SECS=0
LAST_KB=0
run_in() {
  local dir=$1; shift
  local start end status=0
  start=$EPOCHREALTIME
  (cd "$dir" && exec /usr/bin/time -v -o "$scratch/time.txt" "$@" </dev/null >"$scratch/out.txt" 2>&1) || status=$?
  end=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    log "bench: '$*' in $dir failed with exit code $status:"
    tail -n 20 "$scratch/out.txt" >&2
    exit 1
  fi
  LAST_SECS=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
  LAST_KB=$(awk -F': *' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -n 1; }

# ---------------------------------------------------------------- formats

# generate ARGS...: runs the sample generator; stops the benchmark when it fails.
generate() {
  "$GEN" "$@" >"$scratch/out.txt" 2>&1 || { log "bench: karst_samplegen $* failed: $(head -n 3 "$scratch/out.txt")"; exit 1; }
}

# setup_format FORMAT DIR MEMBERS BYTES: writes the archive into DIR/src and sets
# PROGRAM, TOOL, ARCHIVE (file name), TREE (member folder), EXTRA (other files that
# -x writes), X_ARGS, P_ARGS, P_NAME (the repack command's name) and OUTPUT (what the
# repack writes). Returns 1 when the format cannot be benchmarked here.
setup_format() {
  local format=$1 dir=$2 count=$3 bytes=$4
  mkdir -p "$dir/src"
  case "$format" in
    evd)
      PROGRAM=Karstvale_EVD_Tool; TOOL=$EVD_TOOL; ARCHIVE=st01.evd; TREE=st01; EXTRA=st01.idx
      X_ARGS=(-x); P_ARGS=(-p); P_NAME=-p; OUTPUT=st01.evd
      generate evd "$dir/src/$ARCHIVE" --members "$count" --bytes "$bytes" --seed 1 --tpl 4
      ;;
    archive)
      PROGRAM=Karstvale_EVD_Archive_Tool; TOOL=$ARCHIVE_TOOL; ARCHIVE=st01.evd; TREE=st01; EXTRA=st01.idx
      X_ARGS=(-x); P_ARGS=(-p); P_NAME=-p; OUTPUT=st01.evd
      generate archive-evd "$dir/src" --members "$count" --bytes "$bytes" --seed 1 --name st01
      ;;
    udas)
      PROGRAM=Karstvale_UDAS_Tool; TOOL=$UDAS_TOOL; ARCHIVE=st01.udas; TREE=st01; EXTRA=st01.idx
      X_ARGS=(-x); P_ARGS=(-p); P_NAME=-p; OUTPUT=st01.udas
      generate udas "$dir/src/$ARCHIVE" --members "$count" --bytes "$bytes" --seed 1 --sound 4
      ;;
    pack)
      PROGRAM=Packwright; TOOL=$PACKWRIGHT; ARCHIVE=0000a0b1.pack; TREE=0000a0b1; EXTRA=
      X_ARGS=(-x "$ARCHIVE"); P_ARGS=(-c "$TREE"); P_NAME=-c; OUTPUT=0000a0b1.pack
      if [ ! -x "$PACKWRIGHT" ]; then
        log "bench: $PACKWRIGHT is missing; Packwright skipped"
        return 1
      fi
      if ! "$GEN" pack "$dir/src/$ARCHIVE" --entries "$count" --bytes "$bytes" --seed 1 >"$scratch/out.txt" 2>&1; then
        log "bench: karst_samplegen pack failed; Packwright skipped ($(head -n 1 "$scratch/out.txt"))"
        return 1
      fi
      ;;
    *) log "bench: unknown format $format"; exit 2 ;;
  esac
}

clear_extraction() { (cd "$1" && rm -rf -- "$TREE" ${EXTRA:+"$EXTRA"}); }

# bench_format FORMAT MEMBERS MIB: measures one format at one size and member count
# and prints two result lines (extract, repack), tab-separated:
#   program command members archive_bytes tool_s tool_kb tar_s tar_kb cp_s cp_kb same
bench_format() {
  local format=$1 count=$2 mb=$3
  local dir="$scratch/$format-$count-$mb"
  local bytes=$((mb * 1024 * 1024))
  setup_format "$format" "$dir" "$count" "$bytes" || { rm -rf "$dir"; return 0; }
  local archive_bytes
  archive_bytes=$(stat -c %s "$dir/src/$ARCHIVE")
  mkdir -p "$dir/x" "$dir/tarx"
  ln "$dir/src/$ARCHIVE" "$dir/x/$ARCHIVE"
  sync

  local i tx=() tkx=() rx=() rkx=() cpt=() cpk=() tc=() tkc=() rc=() rkc=()

  # Every output is deleted right after its run, before it is written back, so that
  # the `sync` before the next run has nothing to flush. The member files of the
  # last extraction stay: they are the repack's input.
  #
  # Extraction. The warm-up runs (untimed) also make the member tar from what -x wrote.
  run_in "$dir/x" "$TOOL" "${X_ARGS[@]}"
  [ -d "$dir/x/$TREE" ] || { log "bench: $PROGRAM ${X_ARGS[*]} wrote no $TREE"; exit 1; }
  run_in "$dir/x" tar -cf "$dir/members.tar" "$TREE"
  clear_extraction "$dir/x"
  run_in "$dir/tarx" tar -xf "$dir/members.tar"
  rm -rf "$dir/tarx"; mkdir "$dir/tarx"
  run_in "$dir" cp "src/$ARCHIVE" cp.out
  rm -f "$dir/cp.out"
  for ((i = 0; i < repeat; i++)); do
    sync
    run_in "$dir/x" "$TOOL" "${X_ARGS[@]}"; tx+=("$LAST_SECS"); tkx+=("$LAST_KB")
    [ "$i" -eq $((repeat - 1)) ] || clear_extraction "$dir/x"
    sync
    run_in "$dir/tarx" tar -xf "$dir/members.tar"; rx+=("$LAST_SECS"); rkx+=("$LAST_KB")
    rm -rf "$dir/tarx"; mkdir "$dir/tarx"
    sync
    run_in "$dir" cp "src/$ARCHIVE" cp.out; cpt+=("$LAST_SECS"); cpk+=("$LAST_KB")
    rm -f "$dir/cp.out"
  done
  rm -rf "$dir/tarx" "$dir/members.tar"

  # Repack, from the member files of the last extraction.
  rm -f "$dir/x/$ARCHIVE"
  sync
  run_in "$dir/x" "$TOOL" "${P_ARGS[@]}"
  local same=differs
  cmp -s "$dir/src/$ARCHIVE" "$dir/x/$OUTPUT" && same="same bytes"
  rm -f "$dir/x/$OUTPUT"
  run_in "$dir/x" tar -cf "$dir/tarc.tar" "$TREE"
  rm -f "$dir/tarc.tar"
  for ((i = 0; i < repeat; i++)); do
    sync
    run_in "$dir/x" "$TOOL" "${P_ARGS[@]}"; tc+=("$LAST_SECS"); tkc+=("$LAST_KB")
    rm -f "$dir/x/$OUTPUT"
    sync
    run_in "$dir/x" tar -cf "$dir/tarc.tar" "$TREE"; rc+=("$LAST_SECS"); rkc+=("$LAST_KB")
    rm -f "$dir/tarc.tar"
  done
  rm -rf "$dir"

  local cp_s cp_kb
  cp_s=$(median "${cpt[@]}"); cp_kb=$(maximum "${cpk[@]}")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
    "$PROGRAM" "${X_ARGS[0]}" "$count" "$archive_bytes" "$(median "${tx[@]}")" "$(maximum "${tkx[@]}")" \
    "$(median "${rx[@]}")" "$(maximum "${rkx[@]}")" "$cp_s" "$cp_kb" "-"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
    "$PROGRAM" "$P_NAME" "$count" "$archive_bytes" "$(median "${tc[@]}")" "$(maximum "${tkc[@]}")" \
    "$(median "${rc[@]}")" "$(maximum "${rkc[@]}")" "$cp_s" "$cp_kb" "$same"
}

members_for() { if [ "$1" = pack ]; then echo "$entries"; else echo "$members"; fi; }

# ---------------------------------------------------------------- run

started=$SECONDS
main_results="$scratch/main.tsv"
scale_results="$scratch/scaling.tsv"
: >"$main_results"
: >"$scale_results"

for format in $formats; do
  count=$(members_for "$format")
  log "bench: $format, $count members, $size_mb MiB, $repeat runs each"
  bench_format "$format" "$count" "$size_mb" >>"$main_results"
done
if [ "$scaling" = 1 ]; then
  for format in $formats; do
    for count in 100 1000 10000; do
      log "bench: scaling, $format, $count members, $scale_mb MiB"
      bench_format "$format" "$count" "$scale_mb" >>"$scale_results"
    done
  done
fi

# ---------------------------------------------------------------- report

# The shared printer: "md" gives a Markdown table, "text" aligned columns.
printer='
function print_table(head, row, n, style,    cols, c, i, w, cells, line, sep) {
  cols = split(head, cells, "|")
  for (c = 1; c <= cols; c++) w[c] = length(cells[c])
  for (i = 1; i <= n; i++) { split(row[i], cells, "|"); for (c = 1; c <= cols; c++) if (length(cells[c]) > w[c]) w[c] = length(cells[c]) }
  emit(head, cols, w, style)
  sep = ""
  for (c = 1; c <= cols; c++) sep = sep "|" (c <= 3 ? ":" dashes(w[c] + 1) : dashes(w[c] + 1) ":")
  if (style == "md") print sep "|"; else print dashes(total(w, cols) + 3 * (cols - 1))
  for (i = 1; i <= n; i++) emit(row[i], cols, w, style)
}
function dashes(k,    s) { s = ""; while (k-- > 0) s = s "-"; return s }
function total(w, cols,    c, s) { s = 0; for (c = 1; c <= cols; c++) s += w[c]; return s }
function emit(text, cols, w, style,    cells, c, line, cell) {
  split(text, cells, "|")
  line = ""
  for (c = 1; c <= cols; c++) {
    cell = (c <= 3) ? sprintf("%-" w[c] "s", cells[c]) : sprintf("%" w[c] "s", cells[c])
    line = line (c > 1 ? (style == "md" ? " | " : "   ") : "") cell
  }
  print (style == "md" ? "| " line " |" : line)
}
'
# Main table: one row per program and command.
main_table() { awk -F'\t' -v style="$1" "$printer"'
  function mib(kb) { return sprintf("%.1f", kb / 1024) }
  {
    mb = $4 / 1048576
    row[NR] = $1 "|" $2 "|" $3 "|" sprintf("%.0f", mb) "|" sprintf("%.3f", $5) "|" sprintf("%.0f", mb / $5) "|" \
              mib($6) "|" sprintf("%.3f", $7) "|" sprintf("%.2f", $5 / $7) "|" mib($8) "|" \
              sprintf("%.3f", $9) "|" sprintf("%.2f", $5 / $9) "|" ($11 == "-" ? "" : $11)
  }
  END { print_table("Program|Command|Members|Archive MiB|Median s|MiB/s|Peak MiB|tar s|x tar|tar peak MiB|cp s|x cp|Repack", row, NR, style) }
' "$main_results"; }
# Scaling table: one row per program and command, columns per member count.
scaling_table() { awk -F'\t' -v style="$1" "$printer"'
  function mib(kb) { return sprintf("%.1f", kb / 1024) }
  {
    key = $1 "|" $2
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    t[key, $3] = $5; r[key, $3] = $7; kb[key, $3] = $6
  }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]
      row[i] = k "|" sprintf("%.3f", t[k, 100]) "|" sprintf("%.3f", t[k, 1000]) "|" sprintf("%.3f", t[k, 10000]) "|" \
               sprintf("%.3f", r[k, 100]) "|" sprintf("%.3f", r[k, 1000]) "|" sprintf("%.3f", r[k, 10000]) "|" \
               sprintf("%.2f", t[k, 100] / r[k, 100]) "|" sprintf("%.2f", t[k, 10000] / r[k, 10000]) "|" \
               sprintf("%.0f", (t[k, 10000] - t[k, 1000]) / 9000 * 1e6) "|" \
               sprintf("%.0f", (r[k, 10000] - r[k, 1000]) / 9000 * 1e6) "|" mib(kb[k, 100]) " / " mib(kb[k, 10000])
    }
    print_table("Program|Command|s, 100|s, 1,000|s, 10,000|tar s, 100|tar s, 1,000|tar s, 10,000|x tar, 100|x tar, 10,000|us/member|tar us/member|Peak MiB, 100 / 10,000", row, n, style)
  }
' "$scale_results"; }

report() {
  local style=$1
  if [ "$style" = md ]; then
    echo "### Main: $size_mb MiB per archive, median of $repeat runs"
    echo
  else
    echo "Main: $size_mb MiB per archive, median of $repeat runs"
    echo
  fi
  main_table "$style"
  if [ "$scaling" = 1 ] && [ -s "$scale_results" ]; then
    echo
    if [ "$style" = md ]; then echo "### Scaling: $scale_mb MiB per archive at 100, 1,000 and 10,000 members"; echo
    else echo "Scaling: $scale_mb MiB per archive at 100, 1,000 and 10,000 members"; echo; fi
    scaling_table "$style"
    echo
    echo "us/member: (time at 10,000 - time at 1,000) / 9,000, what each further member costs at the same total size."
  fi
  echo
  echo "x tar, x cp: the program's median time divided by tar's (-x: tar -xf, -p/-c: tar -cf) and cp's, measured in the same run. Peak: maximum resident set size."
}

echo
report text
if [ -n "$markdown" ]; then
  report md >"$markdown"
  log "bench: Markdown written to $markdown"
fi
log "bench: done in $((SECONDS - started)) s"
