#!/usr/bin/env bash
# The printer application's IPP Everywhere attributes are true, and what
# they promise is done: Identify-Printer shows its message on the printer
# (a PostScript job of no pages, whatever the message holds), and the URI
# attributes have one value per printer URI with TLS off and with TLS on,
# as the Debian unit runs the server.
# usage: everywhere_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

# expect_printer NAME EXPECT...: a Get-Printer-Attributes test that passes.
expect_printer() {
  local name=$1 line
  shift
  {
    echo "{ NAME \"$name\""
    echo '  OPERATION Get-Printer-Attributes'
    echo '  GROUP operation-attributes-tag'
    echo '  ATTR charset attributes-charset utf-8'
    echo '  ATTR naturalLanguage attributes-natural-language en'
    echo '  ATTR uri printer-uri $uri'
    echo '  STATUS successful-ok'
    for line in "$@"; do echo "  EXPECT $line"; done
    echo '}'
  } >"$tmp/expect.test"
  timeout 30 ipptool -t "$printer_uri" "$tmp/expect.test" >"$tmp/expect.out" 2>&1 ||
    fail "$name: $(cat "$tmp/expect.out")"
}

# The three URI attributes, value for value.
same_uri_counts=(
  'printer-uri-supported OF-TYPE uri SAME-COUNT-AS uri-security-supported'
  'uri-security-supported OF-TYPE keyword SAME-COUNT-AS uri-authentication-supported'
)

echo "== TLS off: identify-actions, preferred-attributes-supported, the URI attributes"
start_app "$build/sample/windows"
expect_printer "attributes without TLS" \
  'identify-actions-default OF-TYPE keyword COUNT 1 WITH-VALUE display' \
  'identify-actions-supported OF-TYPE keyword COUNT 1 WITH-VALUE display' \
  'operations-supported WITH-VALUE 0x003c' \
  'preferred-attributes-supported OF-TYPE boolean COUNT 1 WITH-VALUE false' \
  "${same_uri_counts[@]}" \
  'uri-security-supported WITH-ALL-VALUES none'

echo "== Identify-Printer: the message on the panel, as PostScript that cannot be changed by it"
# The message closes the string, runs an operator and holds bytes outside
# printable ASCII (ipptool reads \\ as one backslash); a message longer
# than the panel's 80 is cut.
message='Here) showpage (x\\ '"$(printf '\320\263')$(printf 'y%.0s' $(seq 100))"
cat >"$tmp/identify.test" <<TEST
{ OPERATION Identify-Printer
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name test
  ATTR keyword identify-actions display
  ATTR text message "$message"
  STATUS successful-ok }
TEST
timeout 30 ipptool -t "$printer_uri" "$tmp/identify.test" >"$tmp/identify.out" 2>&1 ||
  fail "Identify-Printer: $(cat "$tmp/identify.out")"
[[ -s $out/printer.prn ]] || fail "Identify-Printer sent the printer nothing"
expect_ghostscript_runs "$out/printer.prn"
pages=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$out/printer.prn" 2>&1 | grep -c '^%%BoundingBox' || true)
[[ $pages == 0 ]] || fail "Identify-Printer printed $pages pages"
# 19 characters, two for the two bytes of one letter, and 59 of the rest.
expected="($(printf 'Here\\) showpage \\(x\\\\ ??')$(printf 'y%.0s' $(seq 59)))"
grep -qF "/JobName $expected" "$out/printer.prn" ||
  fail "Identify-Printer's job does not name the message as $expected: $(cat "$out/printer.prn")"
# Asked for no action it takes, it sends nothing.
rm -f "$out/printer.prn"
sed -i 's/identify-actions display/identify-actions sound/' "$tmp/identify.test"
timeout 30 ipptool -t "$printer_uri" "$tmp/identify.test" >"$tmp/identify.out" 2>&1 ||
  fail "Identify-Printer with sound: $(cat "$tmp/identify.out")"
[[ ! -e $out/printer.prn ]] || fail "Identify-Printer with sound sent the printer a job"
stop_app

echo "== TLS on, as the Debian unit runs the server: the URI attributes"
rm -f "$tmp/state"
app_tls=1 start_app "$build/sample/windows"
expect_printer "attributes with TLS" "${same_uri_counts[@]}"
echo "PASS"
