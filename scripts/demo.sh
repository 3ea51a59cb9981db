#!/usr/bin/env bash
# Sets up, builds and walks the host's typical road through the libraries.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >/dev/null
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

tool=build/bin/ostrel41
echo "== The printer's options (MODELDB41, English edition)"
"$tool" options
echo
echo "== Paper, standard output, automatic colour correction"
"$tool" header media=paper output=standard color=automatic
echo
echo "== The same choices from CLRINFO41 (Italian edition)"
"$tool" --library clrinfo41 header 0=1 1=1 2=1
