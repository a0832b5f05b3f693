#!/usr/bin/env bash
# The modder's workflow on generated sample files, in a fresh folder.
# Usage: demo.sh <work folder>; the programs come from the environment
# (EVD_TOOL, EVD_ARCHIVE_TOOL, UDAS_TOOL, PACKWRIGHT, SAMPLEGEN), as the demo target sets them.
set -euo pipefail

work=${1:?usage: demo.sh <work folder>}
rm -rf "$work"
mkdir -p "$work/game"
cd "$work/game"

step() { printf '\n\n==== %s ====\n' "$*"; }

step "Generating a sample cutscene archive"
"$SAMPLEGEN" evd st01.evd --members 120 --bytes 2000000 --tpl 2 --seed 7
cp st01.evd ../st01.original.evd
ls -l st01.evd

step "Karstvale_EVD_Tool -x"
"$EVD_TOOL" -x </dev/null
printf '\n\nIndex file st01.idx begins:\n'
head -n 6 st01.idx

step "Karstvale_EVD_Tool -p"
rm st01.evd
"$EVD_TOOL" -p </dev/null

step "Summary"
if cmp -s st01.evd ../st01.original.evd; then
  echo "st01.evd: extracted and repacked, byte-identical to the original."
else
  echo "st01.evd: the repacked archive differs from the original!" >&2
  exit 1
fi
