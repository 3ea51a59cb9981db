#!/usr/bin/env bash
# Real print jobs through a private cupsd: the build installed into a fresh
# prefix, a queue made with lpadmin -m from the driver program's PPD and a
# file: device, and four jobs (PostScript with every option and a device link,
# PDF through CUPS's own chain, defaults only, a link gone from the colour
# directory), each output run in Ghostscript.
# usage: print_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/check_job.sh"
source "$here/private_cupsd.sh"
tmp=$(mktemp -d)
trap 'private_cupsd_stop; rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
chmod 755 "$tmp"  # cupsd's helpers and the filters run as lp

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
windir=$tmp/windows
colour=$windir/SYSTEM32/SPOOL/DRIVERS/COLOR
cp -r "$build/sample/windows" "$windir"
# The VCDs the jobs must carry, made by the host tool. The colour directory
# then holds the links alone and stays root's: the filter (lp) translates in
# the job's own colour directory.
for link in PRESS.DLP RGB2OSTREL.ICC; do make_reference_vcd "$tmp/prefix/bin/ostrel41" "$windir" "$link" "$tmp/${link%.*}.VCD"; done
rm -f "$colour"/*.VCD

started=$(date +%s%N)
private_cupsd_start "$tmp/cupsd" "$tmp/prefix" "$windir"
echo "   cupsd ready in $((($(date +%s%N) - started) / 1000000)) ms"
log=$tmp/cupsd/log/error_log
out=$tmp/cupsd/out

lpinfo -m | grep -q -F -x "ostrel41:///Ostrel4100.ppd Rynalwick Ostrel 4100" || fail "lpinfo -m: $(lpinfo -m)"
lpadmin -p ostrel -E -v "file://$out/job.ps" -m ostrel41:///Ostrel4100.ppd 2>/dev/null
ppd=$tmp/cupsd/etc/ppd/ostrel.ppd
CUPS_SERVERBIN=$tmp/cupsd/serverbin cupstestppd "$ppd" >/dev/null || fail "cupstestppd: $(cupstestppd -v "$ppd")"
lpoptions -p ostrel -l | grep -q -F "DeviceLink/Device Link: *None RGB2OSTREL PRESS" ||
  fail "lpoptions -l: $(lpoptions -p ostrel -l)"

jobs=0
# print NAME FILE [lp options]: one job, its output kept as NAME.ps.
print() {
  local name=$1 file=$2 begun
  shift 2
  jobs=$((jobs + 1))
  begun=$(date +%s%N)
  lp -d ostrel "$@" "$file" >/dev/null
  private_cupsd_wait_job "$jobs" "$log" || fail "job $name: $(grep "\[Job $jobs\]" "$log" | grep -v '^D')"
  echo "   job $name: $((($(date +%s%N) - begun) / 1000000)) ms"
  cp "$out/job.ps" "$tmp/$name.ps"
  expect_ghostscript_runs "$tmp/$name.ps"
}

print postscript "$here/job.ps" -o MediaClass=CardStock -o OutputMode=Standard -o RyColor=EuroscalePress \
  -o DeviceLink=PRESS
expect_features "$tmp/postscript.ps" "$ppd" MediaClass=CardStock OutputMode=Standard RyColor=EuroscalePress
expect_vcd "$tmp/postscript.ps" PRESS "$tmp/PRESS.VCD"

gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$tmp/job.pdf" "$here/job.ps"
print pdf "$tmp/job.pdf" -o MediaClass=Paper -o OutputMode=Photo -o RyColor=sRGB -o DeviceLink=rgb2ostrel.icc
grep -q "\[Job $jobs\] Started filter .*/pdftops" "$log" || fail "the PDF job did not go through pdftops"
expect_features "$tmp/pdf.ps" "$ppd" MediaClass=Paper OutputMode=Photo RyColor=sRGB
expect_vcd "$tmp/pdf.ps" RGB2OSTREL "$tmp/RGB2OSTREL.VCD"

print defaults "$here/job.ps"
expect_no_vcd "$tmp/defaults.ps"

mv "$colour/PRESS.DLP" "$tmp/"
print unknown "$here/job.ps" -o DeviceLink=PRESS
expect_no_vcd "$tmp/unknown.ps"
grep -q "\[Job $jobs\] Printing without the device link PRESS: no device link of that name" "$log" ||
  fail "no warning for the unknown link: $(grep "\[Job $jobs\]" "$log" | grep -v '^D')"

echo "PASS"
