#!/usr/bin/env bash
# The web interface as a user drives it in headless Chromium (web_pages.py):
# the page of device links and the printer's printing defaults (the standard
# options and the two vendor ones, with every device link of the colour
# directory, one added while the server runs among them, and no file that is
# not a link), then a link uploaded through the page's form, offered, and
# removed with its button, and a printer added in the Add Printer page; the
# vendor options and their values are labelled as the CUPS driver's PPD
# labels them, and the navigation item is named for what its page does. Each page's DOM must hold what it shows, and each
# screenshot must be a drawn page, not a blank or an error. (The uploads the
# page refuses are posted with curl by web_links_test.sh.)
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
# The labels the CUPS driver's PPD gives the same options.
WINDIR=$windir "$build/lib/cups/driver/ostrel41" cat ostrel41:///Ostrel4100.ppd >"$tmp/ostrel.ppd" ||
  fail "the driver could not write its PPD"
python3 "$here/web_pages.py" "$chromium" "http://127.0.0.1:$app_port" "$tmp" "$colour" "$tmp/ostrel.ppd" ||
  fail "the web interface in Chromium (its log: $(tail -5 "$tmp/chromium.log" 2>/dev/null))"

# The labels the pages show leave the printer's IPP attributes as they were:
# ipptool finds each attribute once in every response (with a strings
# resource, PAPPL 1.3 adds printer-strings-languages-supported to the
# printer's own attributes at each request: from the third on, it repeats).
cat >"$tmp/attributes.test" <<'TEST'
{ OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes all
  STATUS successful-ok }
TEST
for i in 1 2 3; do
  timeout 30 ipptool -t "$printer_uri" "$tmp/attributes.test" >"$tmp/attributes.out" 2>&1 ||
    fail "Get-Printer-Attributes $i: $(grep -A3 FAIL "$tmp/attributes.out" | tail -3)"
done
