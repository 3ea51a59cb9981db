#!/usr/bin/env bash
# The web interface as a browser shows it: headless Chromium renders the
# printer's printing defaults (the standard options and the two vendor ones,
# with every device link of the colour directory, one added while the server
# runs among them, and no file that is not a link) and the page of device
# links (with its upload form). Each page's DOM after Chromium ran it must hold what it
# shows, and each screenshot must be a drawn page, not a blank or an error.
# (Uploading and removing are posted by web_links_test.sh.)
# usage: web_pages_test.sh BUILD_DIR CHROMIUM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
chromium=$2
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
head -c 3000 /dev/urandom >"$colour/BOGUS.DLP"  # named as a link, holding no profile: left out
start_app "$windir"
cp "$colour/PRESS.DLP" "$colour/ADDED.DLP"  # added while the server runs

# render PATH NAME: the page's DOM after its scripts ran ($tmp/NAME.html) and
# its screenshot ($tmp/NAME.png).
render() {
  local url=http://127.0.0.1:$app_port$1 name=$2
  local flags=(--headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking
               --disable-component-update --disable-sync --force-device-scale-factor=1
               --user-data-dir="$tmp/profile" --window-size=1000,1400)
  timeout 180 "$chromium" "${flags[@]}" --dump-dom "$url" >"$tmp/$name.html" 2>/dev/null ||
    fail "Chromium did not render $url"
  timeout 180 "$chromium" "${flags[@]}" --screenshot="$tmp/$name.png" "$url" >/dev/null 2>&1 ||
    fail "Chromium took no screenshot of $url"
  # White, text, buttons and bars: a drawn page has many colours, a blank one one.
  python3 - "$here/../tool" "$tmp/$name.png" <<'PY' || fail "the screenshot of $url looks blank"
import sys
sys.path.insert(0, sys.argv[1])
from render_svg import png_colours
colours = png_colours(sys.argv[2])
print(f"   {sys.argv[2].rsplit('/', 1)[1]}: {len(colours)} colours sampled")
sys.exit(0 if len(colours) > 20 else 1)
PY
}

# has NAME TEXT WHAT: the rendered DOM of NAME holds TEXT.
has() {
  grep -qF -- "$2" "$tmp/$1.html" || fail "$3"
}

echo "== the device links (a view lists the colour directory again)"
render /ostrel41/links links
has links '<td>PRESS.DLP</td>' "the page does not list PRESS.DLP"
has links '<td>ADDED.DLP</td>' "the page does not list the link added while the server ran"
has links 'type="file"' "the page has no upload form"
echo "== the printing defaults"
render /ostrel/printing printing
has printing 'name="print-quality"' "the printing defaults do not offer print-quality"
has printing 'name="print-color-mode"' "the printing defaults do not offer print-color-mode"
has printing 'name="ostrel-color-correction"' "the printing defaults do not offer the colour correction"
has printing 'name="ostrel-device-link"' "the printing defaults do not offer the device link"
# Each link of the colour directory is a choice, the one added while the server ran too.
links=$(sed -n '/name="ostrel-device-link"/,/<\/select>/p' "$tmp/printing.html")
for choice in press rgb2ostrel added; do
  grep -qi "value=\"$choice\"" <<<"$links" || fail "the device link $choice is not a choice: $links"
done
grep -qi 'value="bogus"' <<<"$links" && fail "a file that is not a link is offered"

echo "PASS"
