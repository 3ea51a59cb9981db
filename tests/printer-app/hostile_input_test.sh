#!/usr/bin/env bash
# Jobs that must fail, each with a reason in its job-state-message, nothing
# sent to the printer and nothing left in the spool: a damaged PDF, PWG
# Raster cut short, a PWG Raster page whose header claims more lines than
# the system's limits, a JPEG that claims more pixels than the application
# decodes, a progressive JPEG within those limits whose decoding would take
# 768 MB, one of 100 scans, device links named by a path or by shell words, a file of the
# colour directory that is not a link, a job canceled while Ghostscript
# converts it (the converter stopped with it), and a spool that runs out of
# room at each step that writes into it.
# usage: hostile_input_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; umount "$spool" 2>/dev/null; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
head -c 4096 /dev/urandom >"$colour/BOGUS.DLP"  # a file named as a link, holding no profile

cat >"$tmp/doc.ps" <<'PS'
%!PS
/Helvetica findfont 24 scalefont setfont
72 700 moveto (Ostrel 4100) show 1 0 0 setrgbcolor 100 100 200 200 rectfill showpage
72 700 moveto (page two) show showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r50 -dLastPage=1 -sOutputFile="$tmp/doc.jpg" "$tmp/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r75 -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile="$tmp/doc.pwg" "$tmp/doc.ps"
# A PDF whose conversion takes long: pages of a hundred thousand small squares.
cat >"$tmp/slow.ps" <<'PS'
%!PS
1 1 30 { pop 0 1 99999 { dup 300 mod 2 mul exch 300 idiv 2 mul 1 1 rectfill } for showpage } for
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$tmp/slow.pdf" "$tmp/slow.ps"

# The damaged documents.
{ printf '%%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'; head -c 2000 /dev/urandom; } >"$tmp/bad.pdf"
head -c $(($(stat -c %s "$tmp/doc.pwg") * 3 / 4)) "$tmp/doc.pwg" >"$tmp/cut.pwg"
# The JPEG's frame header (SOF0) made to claim 60000 x 60000 pixels.
python3 - "$tmp/doc.jpg" "$tmp/huge.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"\xff\xc0")
data[at + 5:at + 9] = (60000).to_bytes(2, "big") + (60000).to_bytes(2, "big")
open(sys.argv[2], "wb").write(data)
PY
# The raster page's header (after the 4-byte sync word) made to claim 100000
# lines: cupsHeight, at 376.
python3 - "$tmp/doc.pwg" "$tmp/tall.pwg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[4 + 376:4 + 380] = (100000).to_bytes(4, "big")
open(sys.argv[2], "wb").write(data)
PY
# Progressive JPEGs, made from the baseline one by jpegtran: one whose frame
# header (SOF2) claims 16384 x 16384 pixels, within the system's limits, and
# one whose scan script takes the first 16 coefficient bands of each
# component alone, in two steps of precision: 100 scans (the most jpegtran
# writes).
progressive=
if command -v jpegtran >/dev/null; then
  progressive=yes
  jpegtran -progressive -outfile "$tmp/progressive.jpg" "$tmp/doc.jpg"
  python3 - "$tmp/progressive.jpg" "$tmp/wide.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"\xff\xc2")
data[at + 5:at + 9] = (16384).to_bytes(2, "big") + (16384).to_bytes(2, "big")
open(sys.argv[2], "wb").write(data)
PY
  {
    echo "0,1,2: 0 0 0 0;"
    for c in 0 1 2; do
      for k in $(seq 16); do echo "$c: $k $k 0 1; $c: $k $k 1 0;"; done
      echo "$c: 17 63 0 0;"
    done
  } >"$tmp/scans.txt"
  jpegtran -scans "$tmp/scans.txt" -outfile "$tmp/scans.jpg" "$tmp/doc.jpg"
elif [[ -n ${CI:-} ]]; then
  fail "jpegtran (libjpeg-turbo-progs) is needed"
fi

start_app "$windir"
[[ $(printer_attribute ostrel-device-link-supported) != *BOGUS* ]] || fail "a file that is not a link is offered"

# fails NAME FILE FORMAT REASON [attributes...]: the job is refused at once,
# or ends aborted with REASON in its message; the printer gets nothing.
fails() {
  local name=$1 file=$2 format=$3 reason=$4 id state message
  shift 4
  if ! id=$( (submit "$name" "$file" "$format" "$@") 2>/dev/null) && [[ -n $(job_id "$name") ]]; then
    # A raster stream cut short keeps the job reading until the client
    # goes; ipptool is stopped (SUBMIT_TIMEOUT) and the job is found by name.
    id=$(job_id "$name")
  fi
  if [[ -z $id ]]; then
    grep -q 'client-error' "$tmp/$name.submit" || fail "$name: $(cat "$tmp/$name.submit")"
    echo "   $name: refused: $(grep -o 'client-error[-a-z]*' "$tmp/$name.submit" | head -1)"
  else
    state=$(wait_job "$id")
    message=$(job_attribute "$id" job-state-message)
    [[ $state == aborted ]] || fail "$name ended $state ($message)"
    [[ $message == *"$reason"* ]] || fail "$name: the job's message is '$message', not about '$reason'"
    echo "   $name: aborted: $message"
  fi
  [[ ! -s $out/$name.prn ]] || fail "$name: $(stat -c %s "$out/$name.prn") bytes reached the printer"
}

echo "== documents that do not convert"
fails bad_pdf "$tmp/bad.pdf" application/pdf "the PDF could not be converted"
SUBMIT_TIMEOUT=5 fails cut_pwg "$tmp/cut.pwg" image/pwg-raster "the raster data ends inside page"
fails huge_jpeg "$tmp/huge.jpg" image/jpeg "the image is too large"
fails tall_pwg "$tmp/tall.pwg" image/pwg-raster "page 1: the image is too large"
if [[ -n $progressive ]]; then
  fails wide_progressive_jpeg "$tmp/wide.jpg" image/jpeg "the JPEG is progressive and too large to decode"
  fails many_scans_jpeg "$tmp/scans.jpg" image/jpeg "the JPEG has more than 64 scans"
  id=$(submit progressive "$tmp/progressive.jpg" image/jpeg)
  [[ $(wait_job "$id") == completed ]] || fail "a progressive JPEG did not print: $(job_attribute "$id" job-state-message)"
else
  echo "   skipped: progressive JPEGs need jpegtran (libjpeg-turbo-progs)"
fi

echo "== device links that the colour directory does not offer"
fails path_link "$tmp/doc.jpg" image/jpeg "is not in the colour directory" 'ATTR name ostrel-device-link ../../COLOR/PRESS.DLP'
fails shell_link "$tmp/doc.jpg" image/jpeg "is not in the colour directory" "ATTR name ostrel-device-link \"PRESS;touch $tmp/owned\""
fails bogus_link "$tmp/doc.jpg" image/jpeg "is not in the colour directory" 'ATTR keyword ostrel-device-link BOGUS'
[[ ! -e $tmp/owned ]] || fail "a link name ran a command"

echo "== a job canceled while Ghostscript converts it"
id=$(submit slow "$tmp/slow.pdf" application/pdf)
for i in $(seq 100); do
  [[ $(job_attribute "$id" job-state) == processing ]] && pgrep -P "$app_pid" -x gs >/dev/null && break
  sleep 0.1
done
pgrep -P "$app_pid" -x gs >/dev/null || fail "Ghostscript was not seen converting the slow PDF"
cat >"$tmp/cancel.test" <<TEST
{ OPERATION Cancel-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR integer job-id $id
  ATTR name requesting-user-name test
  STATUS successful-ok }
TEST
ipptool -t "$printer_uri" "$tmp/cancel.test" >/dev/null || fail "Cancel-Job failed"
[[ $(wait_job "$id") == canceled ]] || fail "the slow job was not canceled"
for i in $(seq 50); do pgrep -P "$app_pid" -x gs >/dev/null || break; sleep 0.1; done
! pgrep -P "$app_pid" -x gs >/dev/null || fail "Ghostscript still runs after the cancel"
[[ ! -s $out/slow.prn ]] || fail "the canceled job reached the printer"

echo "== a good job after them prints, and nothing is left in the spool"
id=$(submit good "$tmp/doc.jpg" image/jpeg)
[[ $(wait_job "$id") == completed ]] || fail "a good job after the hostile ones did not print"
expect_ghostscript_runs "$out/good.prn"
expect_spool_empty

echo "== a spool with no room left, at each step that writes into it"
# The spool becomes a small file system of its own (root mounts it), sized
# for each step to run out: staging the link (669 KB), its VCD (682 KB), the
# link's feature in the job's folder, the JPEG's page (about 12 KB, beside
# PAPPL's 9 KB copy of the document), and the job's PostScript with its
# features.
if ((EUID == 0)); then
  stop_app
  rm -f "$tmp/state"  # a new server, which adds its printer again
  mkdir -p "$spool"
  mount -t tmpfs -o size=4m tmpfs "$spool"
  start_app "$windir"
  while IFS='|' read -r size name document format reason link; do
    mount -o remount,size="$size" "$spool"
    fails "$name" "$tmp/$document" "$format" "$reason" ${link:+"ATTR keyword ostrel-device-link $link"}
    grep -qi "no space left on device\|disk full" <<<"$(job_attribute "$(job_id "$name")" job-state-message)" ||
      fail "$name: the message does not say that the spool is full"
    # The job fails; it does not print on without the link, as a CUPS queue does.
    [[ $(job_attribute "$(job_id "$name")" job-state-message) != *"Printing without"* ]] ||
      fail "$name: the message says the job prints on"
    expect_spool_empty
  done <<'CASES'
400k|full_staging|doc.jpg|image/jpeg|cannot be staged|PRESS
1000k|full_translation|doc.jpg|image/jpeg|PRESS.DLP could not be translated|PRESS
1800k|full_feature|doc.jpg|image/jpeg|could not be written into the job|PRESS
20k|full_document|doc.jpg|image/jpeg|cannot write the PostScript|
32k|full_job|doc.jpg|image/jpeg|cannot write the job's PostScript|
CASES
  mount -o remount,size=4m "$spool"
  id=$(submit roomy "$tmp/doc.jpg" image/jpeg 'ATTR keyword ostrel-device-link PRESS')
  [[ $(wait_job "$id") == completed ]] || fail "a job with room in the spool did not print"
else
  echo "   skipped: mounting a small spool needs root"
fi
echo "PASS"
