#!/bin/sh
# Runs a test program as an unprivileged user:
#   unprivileged.sh <test program> [argument]...
# For the tests that only mean something while permissions hold (the superuser may
# overwrite a read-only file, so they skip when run as root, as CI runs them). Run as
# root, it runs the program as the user nobody through setpriv (util-linux); run as
# anyone else, the ordinary test entries have run these tests already. Exit code 77
# (with the reason printed) when it cannot run them here.
set -eu
skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "not run as root: the ordinary test entries run these tests as $(id -un)"
command -v setpriv >/dev/null 2>&1 || skip "setpriv (util-linux) is missing"
id nobody >/dev/null 2>&1 || skip "there is no user nobody"
as_nobody() {
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$@"
}
as_nobody test -x "$1" || skip "user nobody cannot run $1 (a folder above it is closed to others)"
scratch=${TMPDIR:-/tmp}
as_nobody sh -c 'rmdir "$(mktemp -d "$1/karst-unprivileged-XXXXXX")"' sh "$scratch" ||
  skip "user nobody cannot make scratch folders in $scratch"
exec setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$@"
