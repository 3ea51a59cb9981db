#!/usr/bin/env bash
# The printer application of the build tree with ipptool as its client: PDF,
# JPEG, PNG and PWG Raster jobs with options and device links reach the
# printer's file as PostScript that Ghostscript runs, with each chosen
# option's code as the CUPS driver's PPD gives it and the link's whole VCD
# (against the host tool's translation of the same link) in the setup
# section, and each finished job counting the pages it printed; PostScript
# documents keep a ^D or PJL first, get the VCD before an EPS file's drawing
# and keep their pages past a feature without its end; a batch from several
# clients at once prints each job once; a link added to the colour directory
# while the server runs is
# offered and printed.
# usage: jobs_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
for link in PRESS.DLP RGB2OSTREL.ICC; do make_reference_vcd "$build/bin/ostrel41" "$windir" "$link" "$tmp/${link%.*}.VCD"; done
rm -f "$colour"/*.VCD
# The codes each option must carry: the CUPS driver's PPD of the same table.
WINDIR=$windir "$build/lib/cups/driver/ostrel41" cat ostrel41:///Ostrel4100.ppd >"$tmp/ostrel.ppd"

# The documents: two pages of text and colour, as PDF, JPEG, PNG and PWG Raster.
cat >"$tmp/doc.ps" <<'PS'
%!PS
/Helvetica findfont 24 scalefont setfont
72 700 moveto (Ostrel 4100, page one) show 1 0 0 setrgbcolor 100 100 200 200 rectfill showpage
72 700 moveto (Ostrel 4100, page two) show 0 0 1 setrgbcolor 300 300 100 100 rectfill showpage
PS
gs_make() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@" "$tmp/doc.ps" || fail "Ghostscript could not make $*"; }
gs_make -sDEVICE=pdfwrite -sOutputFile="$tmp/doc.pdf"
gs_make -sDEVICE=jpeg -r50 -dLastPage=1 -sOutputFile="$tmp/doc.jpg"
gs_make -sDEVICE=png16m -r50 -dLastPage=1 -sOutputFile="$tmp/doc.png"
gs_make -sDEVICE=pwgraster -r75 -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile="$tmp/doc.pwg"
gs_make -sDEVICE=ps2write -sOutputFile="$tmp/doc-dsc.ps"

start_app "$windir"
[[ $(printer_attribute ostrel-device-link-supported) == none,RGB2OSTREL,PRESS ]] ||
  fail "ostrel-device-link-supported: $(printer_attribute ostrel-device-link-supported)"

media_col='ATTR collection media-col { MEMBER keyword media-type stationery-coated }'

# print NAME FILE FORMAT [attributes...]: the job, ended completed, its output checked by Ghostscript.
print() {
  local name=$1 id state
  id=$(submit "$@")
  [[ -n $id ]] || fail "$name: no job-id"
  state=$(wait_job "$id")
  [[ $state == completed ]] || fail "$name ended $state: $(job_attribute "$id" job-state-message)"
  [[ -s $out/$name.prn ]] || fail "$name: nothing reached the printer"
  expect_ghostscript_runs "$out/$name.prn"
}

echo "== PDF: media type, quality, colour correction and the device link PRESS"
print pdf "$tmp/doc.pdf" application/pdf "$media_col" 'ATTR enum print-quality 5' \
  'ATTR keyword ostrel-color-correction vividcolor' 'ATTR keyword ostrel-device-link PRESS'
expect_features "$out/pdf.prn" "$tmp/ostrel.ppd" MediaClass=CoatedPaper OutputMode=Photo RyColor=VividColor
expect_vcd "$out/pdf.prn" PRESS "$tmp/PRESS.VCD"
[[ $(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$out/pdf.prn" 2>&1 | grep -c '^%%BoundingBox') == 2 ]] ||
  fail "the PDF job does not print two pages"
# expect_pages NAME N: the finished job counts the pages it printed.
expect_pages() {
  local pages
  pages=$(job_attribute "$(job_id "$1")" job-impressions-completed)
  [[ $pages == "$2" ]] || fail "$1: job-impressions-completed is '$pages', not $2"
}
expect_pages pdf 2

echo "== JPEG: monochrome, standard quality, the version of the link RGB2OSTREL"
print jpeg "$tmp/doc.jpg" image/jpeg 'ATTR keyword print-color-mode monochrome' 'ATTR enum print-quality 4' \
  'ATTR keyword ostrel-device-link RGB2OSTREL'
expect_features "$out/jpeg.prn" "$tmp/ostrel.ppd" OutputMode=Standard RyColor=Monochrome
expect_pages jpeg 1
expect_vcd "$out/jpeg.prn" RGB2OSTREL "$tmp/RGB2OSTREL.VCD"

# expect_red_square JOB: the job's first page, rendered by Ghostscript, shows
# the document's red square (a tenth of the page or so): the image's samples
# came through their compression whole and in order.
expect_red_square() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r20 -dLastPage=1 -sOutputFile=- "$1" 2>/dev/null |
    python3 -c '
import re, sys
data = sys.stdin.buffer.read()
header = re.match(rb"P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+\d+\s", data)
width, height, pixels = int(header[1]), int(header[2]), data[header.end():]
red = sum(1 for i in range(0, 3 * width * height, 3) if pixels[i] > 200 and pixels[i + 1] < 80 and pixels[i + 2] < 80)
sys.exit(0 if 0.03 < red / (width * height) < 0.2 else 1)' || fail "$1: the page does not show the red square"
}

echo "== PNG and PWG Raster, without a link"
print png "$tmp/doc.png" image/png 'ATTR keyword ostrel-color-correction swoppress'
expect_features "$out/png.prn" "$tmp/ostrel.ppd" RyColor=SWOPPress
expect_no_vcd "$out/png.prn"
expect_red_square "$out/png.prn"
print pwg "$tmp/doc.pwg" image/pwg-raster "$media_col"
expect_features "$out/pwg.prn" "$tmp/ostrel.ppd" MediaClass=CoatedPaper
[[ $(grep -a -c '^%%Page:' "$out/pwg.prn") == 2 ]] || fail "the PWG Raster job does not print two pages"
expect_pages pwg 2
expect_red_square "$out/pwg.prn"

echo "== PostScript, handed to the printer whole"
print ps "$tmp/doc-dsc.ps" application/postscript 'ATTR keyword ostrel-color-correction vividcolor'
expect_features "$out/ps.prn" "$tmp/ostrel.ppd" RyColor=VividColor
expect_pages ps 2

echo "== a link added while the server runs is offered, and printed"
cp "$colour/PRESS.DLP" "$colour/LATER.DLP"
make_reference_vcd "$build/bin/ostrel41" "$windir" LATER.DLP "$tmp/LATER.VCD"
rm -f "$colour"/*.VCD
for i in $(seq 100); do
  [[ $(printer_attribute ostrel-device-link-supported) == *LATER* ]] && break
  sleep 0.2
done
[[ $(printer_attribute ostrel-device-link-supported) == *LATER* ]] ||
  fail "the link added later is not offered: $(printer_attribute ostrel-device-link-supported)"
print later "$tmp/doc.jpg" image/jpeg 'ATTR keyword ostrel-device-link LATER'
expect_vcd "$out/later.prn" LATER "$tmp/LATER.VCD"

echo "== a batch from four clients at once: each job printed once, whole, with its own options"
# Jobs that arrive while others end are where a server can start one job
# twice, or the next one beside an ending one; each must still print alone.
corrections=(automatic vividcolor swoppress) clients=()
for ((c = 0; c < 4; c++)); do
  (
    for ((i = c; i < 24; i += 4)); do
      attrs=("ATTR keyword ostrel-color-correction ${corrections[i % 3]}")
      ((i % 2)) && attrs+=('ATTR keyword ostrel-device-link PRESS')
      submit "batch$i" "$tmp/doc.jpg" image/jpeg "${attrs[@]}" >/dev/null
    done
  ) &
  clients+=($!)
done
for pid in "${clients[@]}"; do wait "$pid" || fail "a client's submission failed"; done
kill -0 "$app_pid" 2>/dev/null || fail "the server ended under the batch: $(tail -5 "$tmp/app.out")"
names=(automatic:Automatic vividcolor:VividColor swoppress:SWOPPress)
for ((i = 0; i < 24; i++)); do
  id=$(job_id "batch$i")
  [[ -n $id ]] || fail "batch$i: no such job"
  state=$(wait_job "$id")
  [[ $state == completed ]] || fail "batch$i ended $state: $(job_attribute "$id" job-state-message)"
  n=${names[i % 3]}
  expect_features "$out/batch$i.prn" "$tmp/ostrel.ppd" "RyColor=${n#*:}"
  if ((i % 2)); then expect_vcd "$out/batch$i.prn" PRESS "$tmp/PRESS.VCD"; else expect_no_vcd "$out/batch$i.prn"; fi
  expect_ghostscript_runs "$out/batch$i.prn"
  # Where the build has the job gate, each job's thread came through it.
  if [[ -x $build/bin/ostrel41-printer-app-ungated ]]; then
    grep -q "\[Job $id\] job gate: in force" "$tmp/app.log" || fail "batch$i (job $id) did not pass the job gate"
  fi
done

echo "== PostScript documents as Windows drivers and applications write them, with a media type and the device link PRESS"
# They reach the job's setup as the client wrote them: a ^D or PJL stays
# first, an EPS file's drawing comes after the VCD, and the document's own
# media class feature, without its %%EndFeature, becomes the chosen one and
# ends at its guard. Ghostscript prints the pages of the document itself, the
# VCD installed before the first.
for name in ctrl_d pjl eps unended_feature; do
  document=$here/../cups/jobs/$name.ps
  print "ps_$name" "$document" application/postscript "$media_col" 'ATTR keyword ostrel-device-link PRESS'
  job=$out/ps_$name.prn
  expect_job_control_first "$document" "$job"
  expect_vcd "$job" PRESS "$tmp/PRESS.VCD"
  expect_features "$job" "$tmp/ostrel.ppd" MediaClass=CoatedPaper
  trace_job "$document" "$tmp/ps_$name.document"
  trace_job "$job" "$tmp/ps_$name.job"
  ((gs_status == 0)) || fail "ps_$name: Ghostscript stopped on the job: $(cat "$tmp/ps_$name.job.bbox")"
  expect_vcd_before_drawing "$tmp/ps_$name.job.trace"
  diff <(grep '^%%BoundingBox' "$tmp/ps_$name.document.bbox") <(grep '^%%BoundingBox' "$tmp/ps_$name.job.bbox") >/dev/null ||
    fail "ps_$name: Ghostscript's pages differ from the document's: $(grep '^%%BoundingBox' "$tmp/ps_$name.job.bbox")"
done

echo "== nothing is left in the spool"
expect_spool_empty
echo "PASS"
