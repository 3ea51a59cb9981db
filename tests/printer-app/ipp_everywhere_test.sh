#!/usr/bin/env bash
# CUPS's IPP Everywhere conformance tests (ipp-everywhere.test, which runs
# the IPP/1.1 and IPP/2.x groups too) against the printer application and,
# side by side, against ippeveprinter, CUPS's reference IPP Everywhere
# printer: the application passes every test that ippeveprinter passes.
# DNS-SD comes from a running avahi-daemon, or one started for the test.
# The PWG Raster samples the suite prints are made here for every
# resolution it names, and the application must print those of its own
# resolutions. With "tls", the application runs with TLS on, as the Debian
# unit runs it.
# usage: ipp_everywhere_test.sh BUILD_DIR [tls]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
[[ ${2:-} != tls ]] || app_tls=1
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
source "$here/dnssd.sh"
eve_pid=
stop_eve() {
  [[ -n $eve_pid ]] || return 0
  kill "$eve_pid" 2>/dev/null || true
  wait "$eve_pid" 2>/dev/null || true
}
trap 'stop_app; stop_eve; stop_dnssd; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

suite=/usr/share/cups/ipptool/ipp-everywhere.test
[[ -r $suite ]] || fail "no $suite (cups-ipp-utils)"
# The documents the Print-Job tests send: PDF (-f), and the PWG Raster and
# JPEG files the suite names, made here with Ghostscript.
cat >"$tmp/doc.ps" <<'PS'
%!PS
<</PageSize [288 432]>> setpagedevice
/Helvetica findfont 18 scalefont setfont 36 380 moveto (Ostrel 4100) show
1 0 0 setrgbcolor 36 36 216 216 rectfill showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$tmp/doc.pdf" "$tmp/doc.ps"
mkdir -p "$tmp/suite"
cp /usr/share/cups/ipptool/*.test "$tmp/suite/"
for name in $(sed -n 's/^[[:space:]]*FILE[[:space:]]\+\(.*\.\(pwg\|jpg\)\)[[:space:]]*$/\1/p' "$suite" | sort -u); do
  mkdir -p "$tmp/suite/$(dirname "$name")"
  res=$(sed -n 's/.*-\([0-9]*\)dpi\.pwg$/\1/p' <<<"$name")
  case $name in
    *.jpg) gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r72 -sOutputFile="$tmp/suite/$name" "$tmp/doc.ps" ;;
    *black-1*) gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r"$res" -sOutputFile="$tmp/suite/$name" "$tmp/doc.ps" ;;
    *sgray-8*) gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r"$res" -dcupsColorSpace=18 -dcupsBitsPerColor=8 \
                 -sOutputFile="$tmp/suite/$name" "$tmp/doc.ps" ;;
    *srgb-8*) gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r"$res" -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
                -sOutputFile="$tmp/suite/$name" "$tmp/doc.ps" ;;
    *srgb-16*) gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r"$res" -dcupsColorSpace=19 -dcupsBitsPerColor=16 \
                 -sOutputFile="$tmp/suite/$name" "$tmp/doc.ps" ;;
    *cmyk-8*) gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r"$res" -dcupsColorSpace=6 -dcupsBitsPerColor=8 \
                -sOutputFile="$tmp/suite/$name" "$tmp/doc.ps" ;;
  esac
done

# run_suite URI NAME: each test's name and result, one a line ("PASS name").
run_suite() {
  sleep 2  # printer-up-time counts whole seconds, and must be above 0
  (cd "$tmp/suite" && timeout 600 ipptool -tf "$tmp/doc.pdf" "$1" ipp-everywhere.test) >"$tmp/$2.out" 2>&1 || true
  sed -n 's/^    \(.*[^ ]\) *\[\(PASS\|FAIL\|SKIP\)\]$/\2 \1/p' "$tmp/$2.out"
}

start_dnssd
start_app "$build/sample/windows"
run_suite "$printer_uri" ours >"$tmp/ours.results"

eve_port=$(free_port)
mkdir -p "$tmp/eve"
(cd "$tmp/eve" && exec ippeveprinter -p "$eve_port" -d "$tmp/eve" -f application/pdf,image/jpeg,image/pwg-raster \
  -r _print "Eve $eve_port") >"$tmp/eve.log" 2>&1 &
eve_pid=$!
for i in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$eve_port") 2>/dev/null && break
  kill -0 "$eve_pid" 2>/dev/null || fail "ippeveprinter stopped: $(cat "$tmp/eve.log")"
  sleep 0.1
done
run_suite "ipp://127.0.0.1:$eve_port/ipp/print" eve >"$tmp/eve.results"

# Both runs must have got through the suite: an ippeveprinter that passed
# little would make any result of ours look good. (ipp-everywhere.test with
# CUPS 2.4 has 25 tests that ippeveprinter passes and 2 it fails.)
min_passed=20
eve_passed=$(grep -c '^PASS' "$tmp/eve.results" || true)
ours_passed=$(grep -c '^PASS' "$tmp/ours.results" || true)
echo "ippeveprinter: $eve_passed passed, $(grep -c '^FAIL' "$tmp/eve.results" || true) failed"
echo "ours:          $ours_passed passed, $(grep -c '^FAIL' "$tmp/ours.results" || true) failed"
((eve_passed >= min_passed)) ||
  fail "ippeveprinter passed $eve_passed tests, fewer than $min_passed: the suite did not run through. $(tail -5 "$tmp/eve.out")"
((ours_passed >= eve_passed)) ||
  fail "ours passed $ours_passed tests, fewer than ippeveprinter's $eve_passed. $(tail -5 "$tmp/ours.out")"
# The samples of the application's own resolutions were printed, not skipped:
# each raster type it lists, uncompressed, deflate and gzip.
resolutions=$(printer_attribute pwg-raster-document-resolution-supported | tr ',' '\n' | sed -n 's/^\([0-9]*\)x\1dpi$/\1/p')
types=$(printer_attribute pwg-raster-document-type-supported | tr ',_' ' -')
for res in $resolutions; do
  [[ -d $tmp/suite/pwg-raster-samples-${res}dpi ]] || continue
  for type in $types; do
    printed=$(grep -c "^PASS Print color.jpg-4x6 @ ${res}dpi, $type\b" "$tmp/ours.results" || true)
    ((printed == 3)) || fail "the ${res}dpi $type samples: $printed of 3 printed. $(grep "${res}dpi, $type" "$tmp/ours.results")"
  done
done
grep '^FAIL' "$tmp/eve.results" | sed 's/^/  ippeveprinter: /' || true
grep '^FAIL' "$tmp/ours.results" | sed 's/^/  ours: /' || true
missing=$(grep '^PASS' "$tmp/eve.results" | cut -d' ' -f2- | while read -r name; do
  grep -qxF "PASS $name" "$tmp/ours.results" || echo "$name"
done)
[[ -z $missing ]] || {
  cat "$tmp/ours.out" >&2
  fail "tests that ippeveprinter passes and ours does not: $missing"
}
echo "PASS"
