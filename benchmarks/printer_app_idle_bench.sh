#!/usr/bin/env bash
# The printer application at rest: four printers and, beside the sample's
# links, a version 4 device link of 9.5 MB (CMYK to CMYK, 33 grid points,
# made with Little CMS's linkicc), which prints through a lut16 copy and so
# is the costliest file the colour directory can hold. No job is sent; the
# server's processor time over the measured span (utime and stime of
# /proc/PID/stat) and its peak resident memory (VmHWM) are reported.
#
# usage: printer_app_idle_bench.sh BUILD_DIR [--seconds N] [--no-goals]
#   --seconds   how long the idle server is measured (60)
#   --no-goals  report without holding the figures to their goals (under 1%
#               of a core, peak memory at most 64 MiB)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tests=$here/../tests
build=$(cd "$1" && pwd)
shift
seconds=60 goals=yes
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --no-goals) goals=no; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
cpu_goal_percent=1 memory_goal_kib=$((64 * 1024)) printers=4

source "$tests/cups/check_job.sh"
for tool in ipptool linkicc; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup.sh installs it)"
done
tmp=$(mktemp -d)
source "$tests/printer-app/app_env.sh"
trap 'stop_app; if [[ ${KEEP:-} == 1 ]]; then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
profiles=(/usr/share/ghostscript/*/iccprofiles)
linkicc -r 4.3 -n 33 "-dPress CMYK to Ostrel CMYK, version 4" -o "$colour/PRESSV4.DLP" \
  "${profiles[0]}/ps_cmyk.icc" "${profiles[0]}/default_cmyk.icc" >/dev/null 2>&1 || fail "linkicc could not make the link"
echo "== $printers printers, the colour directory with a version 4 link of $(stat -c %s "$colour/PRESSV4.DLP") bytes"
start_app "$windir"
for ((p = 2; p <= printers; p++)); do
  TMPDIR=$tmp/run "$app" add -d "ostrel$p" -m ostrel4100 -v "file://$out" >"$tmp/add.out" 2>&1 ||
    fail "adding printer $p failed: $(cat "$tmp/add.out")"
done
[[ $(printer_attribute ostrel-device-link-supported) == *PRESSV4* ]] ||
  fail "the version 4 link is not offered: $(printer_attribute ostrel-device-link-supported)"

# cpu_ticks: the server's user and system time so far, in clock ticks
# (fields 14 and 15 of its stat line, counted after the command's parentheses).
cpu_ticks() { sed 's/^.*) //' "/proc/$app_pid/stat" | awk '{ print $12 + $13 }'; }
ticks_per_second=$(getconf CLK_TCK)
sleep 2
echo "== idle for $seconds s"
before=$(cpu_ticks)
start=$(date +%s%N)
sleep "$seconds"
after=$(cpu_ticks)
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
kill -0 "$app_pid" 2>/dev/null || fail "the printer application stopped: $(tail -3 "$tmp/app.out")"
peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
cpu_ms=$(((after - before) * 1000 / ticks_per_second))
percent=$(awk -v c="$cpu_ms" -v e="$elapsed_ms" 'BEGIN { printf "%.2f", 100 * c / e }')
echo "processor time: $cpu_ms ms in $elapsed_ms ms, $percent% of a core (goal under $cpu_goal_percent%)"
echo "peak memory:    $((peak_kib / 1024)) MiB ($peak_kib KiB; goal at most $((memory_goal_kib / 1024)) MiB)"
if [[ $goals == yes ]]; then
  awk -v p="$percent" -v g="$cpu_goal_percent" 'BEGIN { exit !(p < g) }' || fail "the idle server used $percent% of a core"
  ((peak_kib <= memory_goal_kib)) || fail "the idle server's peak memory is $peak_kib KiB"
fi
echo "PASS"
