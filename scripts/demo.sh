#!/usr/bin/env bash
# Sets up, builds, and walks a host's typical road through the libraries on
# the bundled sample: the catalogue, a device-link translation read back in
# chunks, an attribute code with its description and PostScript header, and
# host colour management; and ends by printing the sample through a private
# CUPS queue made by the CUPS driver.
set -euo pipefail
cd "$(dirname "$0")/.."

cat <<'EOF_SETUP'
== 0. Set-up: scripts/setup.sh installs, as root, the Debian packages that building and testing
   need when they are missing. Besides the compilers, CMake, CUPS, Ghostscript and Little CMS,
   these include the i386 architecture with wine32 (the 32-bit DLLs under Wine), wine64, the
   mingw-w64 cross compilers, clang with its sanitizer runtime, and chromium (a test renders an SVG).
   Then it builds into build/.
EOF_SETUP
bash scripts/setup.sh >/dev/null
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

tool=build/bin/ostrel41
sample="$PWD/build/sample"
run() { "$tool" --windir "$sample/windows" --printers "$sample/printers.txt" "$@"; }
rm -f "$sample"/windows/SYSTEM32/SPOOL/DRIVERS/COLOR/*.VCD  # VCD files left by an earlier run

echo "== 1. The catalogue of the sample's colour directory (CLRINFO41)"
run profiles
echo
echo "== 2. The device link RGB2OSTREL.ICC as a virtual colour device, read back in chunks"
run translate RGB2OSTREL.ICC -o "$sample/RGB2OSTREL.ps"
echo "   its first lines:"
head -c 400 "$sample/RGB2OSTREL.ps" | tr '\r' '\n' | sed -n '2,6p' | cut -c1-100 | sed 's/^/     /'
echo
echo "== 3. Paper, standard output, automatic colour correction (MODELDB41, English)"
run header media=paper output=standard color=automatic
echo
echo "== 4. The same header through CLRINFO41's printer query, and the size a host asks first"
run printer header-size 0=1 1=1 2=1
run printer header 0=1 1=1 2=1 | cut -c1-100
echo
echo "== 5. Host colour management for the printer 'Ostrel 4100 PS'"
run icm disable "Ostrel 4100 PS"
run icm enable "Ostrel 4100 PS"
echo "   its ICM profile: $(run printer icm-profile "Ostrel 4100 PS")"
echo
echo "== 6. Printing through CUPS: a private cupsd, a queue from the driver's PPD, options and a device link"
# The build installed into a temporary prefix, and a copy of the sample's
# Windows directory, which the filter only reads.
source tests/cups/private_cupsd.sh
print_dir=$(mktemp -d)
trap 'private_cupsd_stop; rm -rf "$print_dir"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
chmod 755 "$print_dir"
cmake --install build --prefix "$print_dir/prefix" >/dev/null
cp -r "$sample/windows" "$print_dir/windows"
private_cupsd_start "$print_dir/cupsd" "$print_dir/prefix" "$print_dir/windows"
# The CUPS clients below read no personal or system lpoptions: a user's saved
# options for a queue of the same name would otherwise be printed as the demo's.
mkdir "$print_dir/home" "$print_dir/client"
export HOME="$print_dir/home" CUPS_SERVERROOT="$print_dir/client"
queue=ostrel41-demo
lpadmin -p "$queue" -E -v "file://$print_dir/cupsd/out/job.ps" -m ostrel41:///Ostrel4100.ppd 2>/dev/null
echo "   lpinfo -m:  $(lpinfo -m | grep ostrel41)"
lpoptions -p "$queue" -l | sed 's/^/   /'
printed="$sample/printed.ps"
choices=(-o MediaClass=CoatedPaper -o OutputMode=Photo -o RyColor=VividColor -o DeviceLink=RGB2OSTREL)
echo "   lp -d $queue ${choices[*]} tests/cups/job.ps"
lp -d "$queue" "${choices[@]}" tests/cups/job.ps | sed 's/^/   /'
private_cupsd_wait_job 1 "$print_dir/cupsd/log/error_log"
cp "$print_dir/cupsd/out/job.ps" "$printed"
private_cupsd_stop
echo "   the printer's PostScript: $printed ($(wc -c < "$printed") bytes); the head of its setup section:"
sed -n '/^%%BeginSetup/,/^%%EndSetup/p' "$printed" | tr '\r' '\n' | grep -v '^$' | sed -n '1,24p' | cut -c1-100 |
  sed 's/^/     /'
echo
profiles=$(run --json profiles | grep -o '"index"' | wc -l)
vcd=$(wc -c < "$sample/RGB2OSTREL.ps")
header=$(run printer header-size 0=1 1=1 2=1)
echo "== Summary: $profiles profiles catalogued, a VCD of $vcd bytes read back, a PostScript header of $((header - 1)) characters, a job printed through CUPS into $printed."
