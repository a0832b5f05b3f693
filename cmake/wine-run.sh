#!/bin/sh
# Runs a Windows program under wine in the build's own wine prefix:
#   wine-run.sh <prefix folder> <program.exe> [argument]...
# The prefix is created on first use, once, even when several runs start together;
# with no program the script only creates it.
set -eu
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX WINEDEBUG
if [ ! -f "$prefix.ready" ]; then
  flock "$prefix.lock" sh -c '
    [ -f "$WINEPREFIX.ready" ] && exit 0
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX.ready"'
fi
[ "$#" -eq 0 ] && exit 0
exec wine "$@"
