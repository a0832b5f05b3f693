#!/usr/bin/env bash
# How long headless Chromium takes to open each page of a texture sheet: the time from
# the start of navigation to the page's load event (every thumbnail loaded and decodable),
# as the page's own clock gives it, best of N runs (default 3) in a fresh profile each.
#   bench/sheet_browser.sh [-n N] PAGE.html...
# Pages written by build/release/bench/karst_sheet_bench FOLDER are in FOLDER.
set -euo pipefail
runs=3
if [ "${1:-}" = "-n" ]; then runs=$2; shift 2; fi
browser=${CHROMIUM:-/usr/bin/chromium}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-28s %10s %8s %10s\n' page MB tiles "load ms"
for page in "$@"; do
  # A copy of the page with a script that writes what it finds once everything has loaded.
  cp "$page" "$work/probe.html"
  cat >>"$work/probe.html" <<'SCRIPT'
<script>
addEventListener('load', () => {
  const images = [...document.images];
  const verdict = document.createElement('pre');
  verdict.id = 'verdict';
  verdict.textContent = 'tiles=' + document.querySelectorAll('figure.tile').length + ' decoded=' +
      images.filter((image) => image.complete && image.naturalWidth > 0).length + '/' + images.length +
      ' ms=' + Math.round(performance.now());
  document.body.appendChild(verdict);
});
</script>
SCRIPT
  best=
  tiles=
  for _ in $(seq "$runs"); do
    rm -rf "$work/profile"
    verdict=$("$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$work/profile" --dump-dom "file://$work/probe.html" 2>/dev/null |
      grep -o 'id="verdict">[^<]*' | sed 's/.*>//')
    ms=${verdict##*ms=}
    tiles=${verdict%% ms=*}
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  printf '%-28s %10.1f %8s %10s\n' "$(basename "$page")" "$(echo "$(stat -c %s "$page") / 1000000" | bc -l)" \
    "${tiles}" "$best"
done
