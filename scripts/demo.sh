#!/usr/bin/env bash
# The modder's whole workflow on a generated sample game folder, in a fresh copy:
#   1. Packwright -x unpacks each texture pack;
#   2. karst plan models packs previews the update, and Karstvale_EVD_Tool -x models packs
#      extracts the cutscenes, swaps in the updated models and overwrites the replaced
#      texture lists' textures with dummy images;
#   3. Karstvale_EVD_Tool -p rebuilds the cutscene archives, and karst diff compares
#      them with the originals;
#   4. karst sheet shows every texture of the packs on one page, the dummies marked and
#      each texture with the cutscenes that name it; Packwright -c rebuilds each texture
#      pack, and karst diff shows the dummy entries;
#   5. the UDAS and general EVD tools extract and rebuild their archives;
#   6. karstmod makes a package of the changes, applies it to a fresh copy of the
#      original (every archive byte-identical to the modded one) and removes it again
#      (every file byte-identical to the original).
# Usage: demo.sh <work folder>; the programs come from the environment (EVD_TOOL,
# EVD_ARCHIVE_TOOL, UDAS_TOOL, PACKWRIGHT, KARST, KARSTMOD, SAMPLEGEN), as the demo
# target sets them.
set -euo pipefail

work=${1:?usage: demo.sh <work folder>}
rm -rf "$work"
mkdir -p "$work"
"$SAMPLEGEN" game "$work/original"
cp -r "$work/original" "$work/game"
game="$work/game"

step() { printf '\n\n==== %s ====\n' "$*"; }
run() {  # shows the command and its own output; the tools read no input here
  printf '\n$ %s\n' "$(basename "$1") ${*:2}"
  "$@" </dev/null
  printf '\n'
}
run_karst() {  # karst's exit code 1 means "differences found", which the demo expects
  printf '\n$ karst %s\n' "$*"
  local status=0
  "$KARST" "$@" </dev/null || status=$?
  [ "$status" -le 1 ] || exit "$status"
}

step "The sample game folder"
(cd "$game" && find . -type f | sort | sed 's|^\./|  |')

step "1. Unpack the texture packs"
cd "$game/packs"
run "$PACKWRIGHT" -x 000000a0.pack.yz2
run "$PACKWRIGHT" -x 000000b1.pack

step "2. Extract the cutscenes with the updated models and dummy textures"
cd "$game"
printf 'First the preview: nothing is written.\n'
run_karst plan models packs
run "$EVD_TOOL" -x models packs
printf 'Index file st01.idx begins:\n'
head -n 5 st01.idx
printf '\n'

step "3. Rebuild the cutscene archives"
run "$EVD_TOOL" -p
printf 'Compared with the originals:\n'
for a in st01.evd st02.evd st03.evd; do
  run_karst diff "../original/$a" "$a"
done

step "4. See the textures, then rebuild the texture packs"
cd "$game"
printf 'A page of every texture: the unpacked folders (dummies and all) and the third pack.\n'
run_karst sheet packs -o ../sheet.html --cutscenes .
printf 'Open %s in a browser.\n' "$work/sheet.html"
cd "$game/packs"
run "$PACKWRIGHT" -c 000000a0
run "$PACKWRIGHT" -c 000000b1
printf 'Compared with the originals (the dummy textures are the changed entries):\n'
run_karst diff ../../original/packs/000000a0.pack.yz2 000000a0.pack.yz2
run_karst diff ../../original/packs/000000b1.pack 000000b1.pack

step "5. UDAS archive: extract and rebuild"
cd "$game/sound"
run "$UDAS_TOOL" -x
printf 'Index file Stage01.idx:\n%s\n' "$(cat Stage01.idx)"
run "$UDAS_TOOL" -p

step "5. General EVD archive: extract and rebuild"
cd "$game/archives"
run "$EVD_ARCHIVE_TOOL" -x
run "$EVD_ARCHIVE_TOOL" -p

step "6. Share the mod as a package, apply it to another copy, remove it again"
cd "$work"
run "$KARSTMOD" make original game -o green-hats --name "Green hats"
printf 'The package: %s bytes in %s files.\n' "$(cat green-hats/* | wc -c)" "$(ls green-hats | wc -l)"
cp -r original player
run "$KARSTMOD" apply green-hats --game player
run "$KARSTMOD" status --game player
share_status=0
for a in st01.evd st02.evd st03.evd packs/000000a0.pack.yz2 packs/000000b1.pack sound/Stage01.udas archives/cam01.evd; do
  cmp -s "game/$a" "player/$a" || { echo "  $a: the applied package DIFFERS from the modded archive" >&2; share_status=1; }
done
[ $share_status = 0 ] && echo "Every archive of the player's copy is byte-identical to the modded one."
run "$KARSTMOD" remove "Green hats" --game player
if diff -r -q --exclude=.karstmod original player >/dev/null; then
  echo "After remove, every file of the player's copy is byte-identical to the original."
else
  echo "After remove, the player's copy DIFFERS from the original" >&2; share_status=1
fi

step "Summary"
cd "$work"
echo "Textures that became 1x1 dummy images:"
for f in $(cd game/packs && find . -name '*.tga' | sort); do
  if [ "$(stat -c %s "game/packs/$f")" = 47 ] && grep -q TRUEVISION-XFILE "game/packs/$f"; then
    echo "  packs/${f#./}"
  fi
done
echo "Archives:"
status=0
for a in st01.evd st02.evd st03.evd packs/000000a0.pack.yz2 packs/000000b1.pack sound/Stage01.udas archives/cam01.evd; do
  if cmp -s "original/$a" "game/$a"; then
    echo "  $a: untouched, and rebuilt byte-identical"
  else
    case "$a" in
      st01.evd|st02.evd) echo "  $a: changed (updated models inside)" ;;
      packs/*) echo "  $a: changed (dummy textures inside)" ;;
      *) echo "  $a: DIFFERS although nothing in it was edited" >&2; status=1 ;;
    esac
  fi
done
[ $share_status = 0 ] || status=1
exit $status
