#!/usr/bin/env bash
# Sets up, builds, and walks a host's typical road through the libraries on
# the bundled sample: the catalogue, a device-link translation read back in
# chunks, an attribute code with its description and PostScript header, and
# host colour management.
set -euo pipefail
cd "$(dirname "$0")/.."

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
profiles=$(run --json profiles | grep -o '"index"' | wc -l)
vcd=$(wc -c < "$sample/RGB2OSTREL.ps")
header=$(run printer header-size 0=1 1=1 2=1)
echo "== Summary: $profiles profiles catalogued, a VCD of $vcd bytes read back, a PostScript header of $((header - 1)) characters."
