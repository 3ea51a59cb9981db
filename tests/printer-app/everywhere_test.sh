#!/usr/bin/env bash
# The printer application's IPP Everywhere attributes are true, and what
# they promise is done: Identify-Printer shows its message on the printer
# (a PostScript job of no pages, whatever the message holds), a page's
# override gives it a paper of its own (and what it cannot have fails the
# job with the reason), an encrypted PDF prints with its document-password
# and fails without it, the password seen nowhere, and the URI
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
  'document-password-supported OF-TYPE integer COUNT 1 WITH-VALUE 1023' \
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

echo "== overrides: a page of its own size, in the PostScript and on the paper"
expect_printer "overrides-supported" 'overrides-supported OF-TYPE keyword WITH-VALUE pages' \
  'overrides-supported WITH-VALUE media' 'overrides-supported WITH-VALUE media-col'
cat >"$tmp/doc.ps" <<'PS'
%!PS
/Helvetica findfont 24 scalefont setfont
72 700 moveto (page one) show showpage
72 700 moveto (page two) show 0 0 1 setrgbcolor 300 300 100 100 rectfill showpage
72 700 moveto (page three) show showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$tmp/doc.pdf" "$tmp/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r30 -dLastPage=1 -sOutputFile="$tmp/doc.jpg" "$tmp/doc.ps"
a4_by_name='ATTR collection overrides { MEMBER rangeOfInteger pages 2-2 MEMBER keyword media iso_a4_210x297mm }'
a4_by_size='ATTR collection overrides { MEMBER rangeOfInteger pages 1-1
  MEMBER collection media-col { MEMBER collection media-size { MEMBER integer x-dimension 21000
    MEMBER integer y-dimension 29700 } } }'

# page_sizes FILE: each page's size as Ghostscript lays it out, in points.
page_sizes() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox -c '<< /EndPage { exch pop 2 ne dup { currentpagedevice /PageSize get
    { round cvi =only ( ) print } forall (\n) print } if } bind >> setpagedevice' -f "$1" 2>/dev/null |
    sed 's/ $//' | tr '\n' ',' | sed 's/,$//'
}
# print_job NAME FILE FORMAT [attributes...]: the job, ended completed.
print_job() {
  local name=$1 id state
  id=$(submit "$@")
  state=$(wait_job "$id")
  [[ $state == completed ]] || fail "$name ended $state: $(job_attribute "$id" job-state-message)"
  expect_ghostscript_runs "$out/$name.prn"
}
print_job pdf-a4 "$tmp/doc.pdf" application/pdf "$a4_by_name"
[[ $(page_sizes "$out/pdf-a4.prn") == "612 792,595 842,612 792" ]] ||
  fail "the PDF's second page is not A4 alone: $(page_sizes "$out/pdf-a4.prn")"
# Page two's blue square came through, fitted to its own page.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r20 -sOutputFile="$tmp/page%d.ppm" "$out/pdf-a4.prn" 2>/dev/null
python3 - "$tmp/page2.ppm" <<'PY' || fail "the PDF's second page lost its blue square"
import re, sys
data = open(sys.argv[1], "rb").read()
header = re.match(rb"P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+\d+\s", data)
width, height, pixels = int(header[1]), int(header[2]), data[header.end():]
blue = sum(1 for i in range(0, 3 * width * height, 3) if pixels[i] < 80 and pixels[i + 1] < 80 and pixels[i + 2] > 200)
sys.exit(0 if blue > 0.01 * width * height else 1)
PY
print_job jpeg-a4 "$tmp/doc.jpg" image/jpeg "$a4_by_size"
[[ $(page_sizes "$out/jpeg-a4.prn") == "595 842" ]] || fail "the JPEG's page is not A4: $(page_sizes "$out/jpeg-a4.prn")"
# An override for another document of the job leaves this one as it is.
print_job pdf-other "$tmp/doc.pdf" application/pdf \
  'ATTR collection overrides { MEMBER rangeOfInteger document-numbers 2-2 MEMBER rangeOfInteger pages 2-2 MEMBER keyword media iso_a4_210x297mm }'
[[ $(page_sizes "$out/pdf-other.prn") == "612 792,612 792,612 792" ]] ||
  fail "an override of document 2 changed document 1: $(page_sizes "$out/pdf-other.prn")"

# What a page of this printer cannot have of its own fails the job, with the reason.
for case in 'na_ledger_11x17in|MEMBER keyword media na_ledger_11x17in|not one of this printer' \
  'print-quality|MEMBER enum print-quality 5|print-quality is not supported' \
  'media-type|MEMBER collection media-col { MEMBER keyword media-type cardstock }|media type'; do
  IFS='|' read -r name member reason <<<"$case"
  id=$(submit "refused-$name" "$tmp/doc.pdf" application/pdf \
    "ATTR collection overrides { MEMBER rangeOfInteger pages 1-1 $member }")
  state=$(wait_job "$id")
  message=$(job_attribute "$id" job-state-message)
  [[ $state == aborted && $message == *"$reason"* ]] || fail "an override of $name: $state, $message"
  [[ ! -s $out/refused-$name.prn ]] || fail "an override of $name sent the printer a job"
done

echo "== document-password: an encrypted PDF opens with its password, which is kept from view"
password='Pa55 (word)\\'
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOwnerPassword=owner-of-it -sUserPassword="${password/\\\\/\\}" \
  -dEncryptionR=3 -dKeyLength=128 -sOutputFile="$tmp/secret.pdf" "$tmp/doc.ps"
print_job secret "$tmp/secret.pdf" application/pdf "ATTR octetString document-password \"$password\""
[[ $(page_sizes "$out/secret.prn") == "612 792,612 792,612 792" ]] ||
  fail "the encrypted PDF did not print its three pages: $(page_sizes "$out/secret.prn")"
# Its pages on their own sizes too: the page count opens the PDF with the password.
print_job secret-a4 "$tmp/secret.pdf" application/pdf "ATTR octetString document-password \"$password\"" "$a4_by_name"
[[ $(page_sizes "$out/secret-a4.prn") == "612 792,595 842,612 792" ]] ||
  fail "the encrypted PDF's second page is not A4: $(page_sizes "$out/secret-a4.prn")"
hex=$(printf '%s' 'Pa55 (word)\' | od -An -tx1 | tr -d ' \n')
for where in "$tmp/app.log" "$tmp/app.out" "$out/secret.prn"; do
  if grep -qiF -e 'Pa55 (word)' -e "$hex" "$where"; then fail "the password is in the clear in $where"; fi
done
# A client that names another job's token gets no password by it.
token=$(job_attribute "$(job_id secret)" ostrel-document-password-token)
for case in 'wrong|ATTR octetString document-password "not it"' 'none|' \
  "token|ATTR keyword ostrel-document-password-token $token"; do
  IFS='|' read -r name attr <<<"$case"
  id=$(submit "locked-$name" "$tmp/secret.pdf" application/pdf ${attr:+"$attr"})
  state=$(wait_job "$id")
  [[ $state == aborted ]] || fail "the encrypted PDF with the $name password ended $state"
  [[ $(job_attribute "$id" job-state-reasons) == *document-password-error* ]] ||
    fail "the encrypted PDF with the $name password: $(job_attribute "$id" job-state-reasons)"
  [[ $(job_attribute "$id" job-state-message) == *"wrong one was given"* ]] ||
    fail "the encrypted PDF with the $name password: $(job_attribute "$id" job-state-message)"
done
expect_spool_empty
stop_app

echo "== TLS on, as the Debian unit runs the server: the URI attributes"
rm -f "$tmp/state"
app_tls=1 start_app "$build/sample/windows"
expect_printer "attributes with TLS" "${same_uri_counts[@]}"
echo "PASS"
