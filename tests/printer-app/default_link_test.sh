#!/usr/bin/env bash
# A printer's default device link is never dropped. A driverless queue uses
# links only through the printer's default, so a default that quietly became
# 'none' when its file went away would print every job without colour
# correction. While the file is missing the default stays as chosen (over a
# restart too, from the state file), the printer warns in its state reasons
# and on its page, and a job that uses the default fails with the reason;
# once the file is back (a new version of it here, as an upload replaces a
# link), jobs print with it again.
# usage: default_link_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
make_reference_vcd "$build/bin/ostrel41" "$windir" PRESS.DLP "$tmp/PRESS.VCD"
rm -f "$colour"/*.VCD
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (default link) show showpage\n' >"$tmp/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r30 -sOutputFile="$tmp/doc.jpg" "$tmp/doc.ps" ||
  fail "Ghostscript could not make the document"

# print NAME: a job that names no link; prints its end state.
print() {
  local id
  id=$(submit "$1" "$tmp/doc.jpg" image/jpeg)
  [[ -n $id ]] || fail "$1: no job-id"
  wait_job "$id"
}
# wait_reasons PATTERN: waits (at most 20 s, the printers follow the colour
# directory every 5 s) until printer-state-reasons matches PATTERN.
wait_reasons() {
  local i
  for i in $(seq 100); do
    [[ $(printer_attribute printer-state-reasons) == $1 ]] && return 0
    sleep 0.2
  done
  fail "printer-state-reasons stays '$(printer_attribute printer-state-reasons)', not $1"
}
expect_default() {
  [[ $(printer_attribute ostrel-device-link-default) == PRESS ]] ||
    fail "$1: ostrel-device-link-default is '$(printer_attribute ostrel-device-link-default)', not PRESS"
}
# expect_warning_page: the printer's page names the missing link.
expect_warning_page() {
  curl -sS "http://127.0.0.1:$app_port/ostrel/" >"$tmp/printer.html" || fail "GET the printer's page"
  grep -q 'the default device link PRESS is missing' "$tmp/printer.html" ||
    fail "the printer's page does not warn of the missing link"
}

start_app "$windir"
set_printer_default ostrel-device-link-default PRESS
expect_default "as set"

echo "== the default link prints"
[[ $(print with-link) == completed ]] || fail "the job with the default link did not complete"
expect_vcd "$out/with-link.prn" PRESS "$tmp/PRESS.VCD"

echo "== its file removed: the default stays, the printer warns, a job fails with the reason"
mv "$colour/PRESS.DLP" "$tmp/PRESS.DLP"
wait_reasons '*other*'
expect_default "the file removed"
[[ $(printer_attribute ostrel-device-link-supported) == *PRESS* ]] ||
  fail "the default is not among the supported values: $(printer_attribute ostrel-device-link-supported)"
expect_warning_page
state=$(print missing)
[[ $state == aborted ]] || fail "a job with the default's file missing ended $state"
message=$(job_attribute "$(job_id missing)" job-state-message)
[[ $message == *"PRESS chosen as this printer's default is missing from the colour directory"* ]] ||
  fail "the job's message: '$message'"
[[ ! -s $out/missing.prn ]] || fail "the job printed without its link"

echo "== over a restart with the file still missing"
stop_app
APP_RESTART=1 start_app "$windir"
expect_default "after a restart"
wait_reasons '*other*'
expect_warning_page

echo "== a new version of the file back: jobs use it again, the warning goes"
cp "$tmp/PRESS.DLP" "$colour/PRESS.DLP"
touch -d '+1 min' "$colour/PRESS.DLP"
wait_reasons none
expect_default "the file back"
[[ $(print back) == completed ]] || fail "the job with the link back did not complete"
expect_vcd "$out/back.prn" PRESS "$tmp/PRESS.VCD"
curl -sS "http://127.0.0.1:$app_port/ostrel/" >"$tmp/printer.html" || fail "GET the printer's page"
! grep -q 'is missing' "$tmp/printer.html" || fail "the printer's page still warns"
expect_spool_empty
echo "PASS"
