#!/usr/bin/env bash
# The colour directory's files are judged once per change, not at every look.
# Judging a version 4 link reads the whole file and samples it through Little
# CMS. With two printers and a version 4 link, over more than two of the
# printers' 5-second refreshes, the server logs one judgement of the link,
# and reads less than the link's size (rchar of /proc/PID/io): nothing looks
# at the link again while nothing changes. A new modification time makes it
# another file: it is judged once more, then not again. The link stays
# offered and prints throughout.
# usage: link_judgement_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
profiles=(/usr/share/ghostscript/*/iccprofiles)
linkicc -r 4.3 -n 17 "-dPress CMYK to Ostrel CMYK, version 4" -o "$colour/PRESSV4.DLP" \
  "${profiles[0]}/ps_cmyk.icc" "${profiles[0]}/default_cmyk.icc" >/dev/null 2>&1 || fail "linkicc could not make the link"
size=$(stat -c %s "$colour/PRESSV4.DLP")
start_app "$windir"
TMPDIR=$tmp/run "$app" add -d ostrel2 -m ostrel4100 -v "file://$out" >"$tmp/add.out" 2>&1 ||
  fail "adding the second printer failed: $(cat "$tmp/add.out")"
[[ $(printer_attribute ostrel-device-link-supported) == *PRESSV4* ]] ||
  fail "the version 4 link is not offered: $(printer_attribute ostrel-device-link-supported)"
# Its label has its own description (an 'mluc' text the catalogue does not
# read), which the judging helper reports, not its file name.
curl -sS "http://127.0.0.1:$app_port/ostrel41/links" >"$tmp/links.html" || fail "GET the links page"
grep -q '<td>Press CMYK (version 4' "$tmp/links.html" ||
  fail "the version 4 link's label: $(grep -o '<td>[^<]*(version 4[^<]*' "$tmp/links.html")"

bytes_read() { awk '/^rchar:/ { print $2 }' "/proc/$app_pid/io"; }
# read_over SECONDS: the bytes the server reads in that time.
read_over() {
  local before
  before=$(bytes_read)
  sleep "$1"
  echo $(($(bytes_read) - before))
}

judgements() { grep -c 'Judged the device link file PRESSV4.DLP: offered, version 4' "$tmp/app.log" || true; }

echo "== idle, nothing changed: the link judged once, and not read again"
sleep 1
idle=$(read_over 11)
echo "   $idle bytes read in 11 s (the link has $size)"
((idle < size)) || fail "the idle server read $idle bytes in 11 s: its links are judged again at each look"
[[ $(judgements) == 1 ]] || fail "the link was judged $(judgements) times, not once"

echo "== the link changed: judged once more, then not again"
touch -d '+1 min' "$colour/PRESSV4.DLP"
for i in $(seq 100); do
  (($(judgements) >= 2)) && break
  sleep 0.2
done
[[ $(judgements) == 2 ]] || fail "the changed link was judged $(($(judgements) - 1)) times, not once"
idle=$(read_over 11)
echo "   $idle bytes read in the next 11 s"
((idle < size)) || fail "the server read $idle bytes in 11 s after judging the change"
[[ $(judgements) == 2 ]] || fail "the changed link was judged $(($(judgements) - 1)) times, not once"

echo "== it stays offered and prints"
printf '%%!PS\n72 700 moveto /Helvetica findfont 24 scalefont setfont (version 4) show showpage\n' >"$tmp/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r30 -sOutputFile="$tmp/doc.jpg" "$tmp/doc.ps" ||
  fail "Ghostscript could not make the document"
id=$(submit v4 "$tmp/doc.jpg" image/jpeg 'ATTR keyword ostrel-device-link PRESSV4')
state=$(wait_job "$id")
[[ $state == completed ]] || fail "the job with the version 4 link ended $state: $(job_attribute "$id" job-state-message)"
grep -a -q '^%%BeginFeature: \*DeviceLink PRESSV4$' "$out/v4.prn" || fail "the job carries no feature of the link"
expect_spool_empty
echo "PASS"
