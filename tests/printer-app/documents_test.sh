#!/usr/bin/env bash
# The documents IPP Everywhere's self-certification prints, made here and
# checked on the paper: PWG Raster at the printer's highest resolution in
# each of its raster types, uncompressed and with deflate and gzip; a JPEG
# with the defaults, with copies=2, in monochrome, and on Letter and A4 with
# ipp-attribute-fidelity; a PDF on Letter and on A4. Each job completes, and
# Ghostscript lays its PostScript out on pages of the right size and count,
# in colour where the document is in colour and in grey where it is grey.
# (Options' code and device links' VCDs are checked by printer_app.jobs.)
# usage: documents_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

WINDIR=$build/sample/windows "$build/lib/cups/driver/ostrel41" cat ostrel41:///Ostrel4100.ppd >"$tmp/ostrel.ppd"
start_app "$build/sample/windows"

# Two pages of text and colour, on a small page so that the rasters of the
# highest resolution stay small.
cat >"$tmp/doc.ps" <<'PS'
%!PS
/Helvetica findfont 12 scalefont setfont
10 90 moveto (Ostrel 4100, page one) show 1 0 0 setrgbcolor 20 10 60 60 rectfill showpage
10 90 moveto (Ostrel 4100, page two) show 0 0 1 setrgbcolor 80 10 40 40 rectfill showpage
PS
small=(-dDEVICEWIDTHPOINTS=144 -dDEVICEHEIGHTPOINTS=108 -dFIXEDMEDIA)
gs_make() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@" "$tmp/doc.ps" || fail "Ghostscript could not make $*"; }
gs_make -sDEVICE=pdfwrite -sOutputFile="$tmp/doc.pdf"
gs_make "${small[@]}" -sDEVICE=jpeg -r150 -dLastPage=1 -sOutputFile="$tmp/doc.jpg"

# The printer's highest raster resolution, and its raster types.
resolution=$(printer_attribute pwg-raster-document-resolution-supported | tr ',' '\n' |
  awk -F'[x d]' '{ print $1 * $2, $1, $2 }' | sort -n | tail -1)
read -r _ xdpi ydpi <<<"$resolution"
[[ -n $xdpi && -n $ydpi ]] || fail "no pwg-raster-document-resolution-supported"
types=$(printer_attribute pwg-raster-document-type-supported)
echo "== raster at ${xdpi}x${ydpi} dpi: $types"

# page_layout FILE: "SHEETS WIDTHxLENGTH...": the sheets Ghostscript prints
# (copies made by the printer each count) and each page's size in points.
page_layout() {
  local sheets
  rm -f "$tmp"/sheet-*.pbm
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r10 -sOutputFile="$tmp/sheet-%d.pbm" "$1" 2>/dev/null
  sheets=$(find "$tmp" -maxdepth 1 -name 'sheet-*.pbm' | wc -l)
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox -c '<< /EndPage { exch pop 2 ne dup { currentpagedevice /PageSize get
    { round cvi =only ( ) print } forall (\n) print } if } bind >> setpagedevice' -f "$1" 2>/dev/null |
    awk -v sheets="$sheets" '{ sizes = sizes " " $1 "x" $2 } END { print sheets sizes }'
}
# colour_of FILE: "colour" when a tenth of a percent of the rendered pixels
# has a hue, "grey" when none has, else "some".
colour_of() {
  rm -f "$tmp"/render-*.ppm
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r30 -sOutputFile="$tmp/render-%d.ppm" "$1" 2>/dev/null
  python3 - "$tmp"/render-*.ppm <<'PY'
import re, sys
hued = total = 0
for name in sys.argv[1:]:
    data = open(name, "rb").read()
    header = re.match(rb"P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+\d+\s", data)
    pixels = data[header.end():]
    for i in range(0, len(pixels) - 2, 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        total += 1
        hued += max(r, g, b) - min(r, g, b) > 40
print("colour" if hued > total / 1000 else "grey" if hued == 0 else "some")
PY
}
# print_checked NAME FILE FORMAT PAGES COLOUR [attributes or directives...]
print_checked() {
  local name=$1 file=$2 format=$3 pages=$4 colour=$5 id state got
  shift 5
  id=$(submit "$name" "$file" "$format" "$@")
  [[ -n $id ]] || fail "$name: no job-id"
  state=$(wait_job "$id")
  [[ $state == completed ]] || fail "$name ended $state: $(job_attribute "$id" job-state-message)"
  expect_ghostscript_runs "$out/$name.prn"
  got=$(page_layout "$out/$name.prn")
  [[ $got == "$pages" ]] || fail "$name: pages $got, not $pages"
  got=$(colour_of "$out/$name.prn")
  [[ $got == "$colour" ]] || fail "$name: $got, not $colour"
  echo "  $name: $pages, $colour"
}

letter2="2 612x792 612x792"
for type in $(tr ',' ' ' <<<"$types"); do
  case $type in
    black_1) make=(-sDEVICE=pwgraster -dcupsColorSpace=3 -dcupsBitsPerColor=1) colour=grey ;;
    sgray_8) make=(-sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=8) colour=grey ;;
    srgb_8) make=(-sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8) colour=colour ;;
    cmyk_8) make=(-sDEVICE=pwgraster -dcupsColorSpace=6 -dcupsBitsPerColor=8) colour=colour ;;
    *) fail "a raster type this test does not make: $type" ;;
  esac
  gs_make "${small[@]}" -r"${xdpi}x${ydpi}" "${make[@]}" -sOutputFile="$tmp/$type.pwg" 2>/dev/null
  for compression in none deflate gzip; do
    submit_operation=("ATTR keyword compression $compression" "COMPRESSION $compression")
    print_checked "pwg-$type-$compression" "$tmp/$type.pwg" image/pwg-raster "$letter2" "$colour"
    submit_operation=()
  done
done

echo "== JPEG"
print_checked jpeg-defaults "$tmp/doc.jpg" image/jpeg "1 612x792" colour
print_checked jpeg-copies "$tmp/doc.jpg" image/jpeg "2 612x792" colour 'ATTR integer copies 2'
print_checked jpeg-letter "$tmp/doc.jpg" image/jpeg "1 612x792" colour \
  'ATTR keyword media na_letter_8.5x11in' 'ATTR boolean ipp-attribute-fidelity true'
print_checked jpeg-a4 "$tmp/doc.jpg" image/jpeg "1 595x842" colour \
  'ATTR keyword media iso_a4_210x297mm' 'ATTR boolean ipp-attribute-fidelity true'
# Monochrome is the printer's own colour correction: its code is in the
# job, for the printer's interpreter (Ghostscript has no such device).
id=$(submit jpeg-monochrome "$tmp/doc.jpg" image/jpeg 'ATTR keyword print-color-mode monochrome')
[[ $(wait_job "$id") == completed ]] || fail "jpeg-monochrome: $(job_attribute "$id" job-state-message)"
expect_features "$out/jpeg-monochrome.prn" "$tmp/ostrel.ppd" RyColor=Monochrome
[[ $(page_layout "$out/jpeg-monochrome.prn") == "1 612x792" ]] || fail "jpeg-monochrome: $(page_layout "$out/jpeg-monochrome.prn")"

echo "== PDF"
print_checked pdf-letter "$tmp/doc.pdf" application/pdf "$letter2" colour 'ATTR keyword media na_letter_8.5x11in'
print_checked pdf-a4 "$tmp/doc.pdf" application/pdf "2 595x842 595x842" colour 'ATTR keyword media iso_a4_210x297mm'
expect_spool_empty
echo "PASS"
