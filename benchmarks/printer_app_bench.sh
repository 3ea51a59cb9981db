#!/usr/bin/env bash
# The printer application under load, against a CUPS queue with our driver:
# the same batch of jobs (a PDF and a JPEG, half of them with a device link,
# the other options varying) submitted by several clients at once through
# the printer application (ipptool, IPP attributes) and through a private
# cupsd's queue made from the driver's PPD (lp, PPD options). Every job must
# reach its output whole; the two times are compared, and the printer
# application's peak resident memory (its VmHWM; Ghostscript and the link
# helper run in processes of their own) is reported.
#
# usage: printer_app_bench.sh BUILD_DIR [--jobs N] [--clients N] [--no-goals]
#   --jobs      the batch size (100)
#   --clients   how many clients submit at once (4)
#   --no-goals  report without holding the figures to their goals (the
#               printer application's time at most 1.2x the CUPS queue's,
#               its peak memory at most 64 MiB)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tests=$here/../tests
build=$(cd "$1" && pwd)
shift
jobs=100 clients=4 goals=yes
while (($#)); do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --no-goals) goals=no; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
time_goal=1.2 memory_goal_kib=$((64 * 1024))

source "$tests/cups/check_job.sh"
source "$tests/cups/private_cupsd.sh"
for tool in cupsd lp lpadmin gs ipptool; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || fail "$tool is missing (bash scripts/setup.sh installs it)"
done
tmp=$(mktemp -d)
source "$tests/printer-app/app_env.sh"
trap 'stop_app; private_cupsd_stop; if [[ ${KEEP:-} == 1 ]]; then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi' EXIT
trap 'exit 1' INT TERM HUP
chmod 755 "$tmp"
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null

windir=$tmp/windows
cp -r "$build/sample/windows" "$windir"
rm -f "$windir"/SYSTEM32/SPOOL/DRIVERS/COLOR/*.VCD
chmod -R a+rX "$windir"
cp "$tests/cups/job.ps" "$tmp/doc.ps"
gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$tmp/doc.pdf" "$tmp/doc.ps"
gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=jpeg -r100 -dLastPage=1 -sOutputFile="$tmp/doc.jpg" "$tmp/doc.ps"
chmod 644 "$tmp"/doc.*

# The batch: "document link media-type ppd-media quality ppd-mode correction ppd-correction".
links=(PRESS RGB2OSTREL)
media=(stationery:Paper stationery-coated:CoatedPaper cardstock:CardStock)
modes=(4:Standard 5:Photo)
colours=(automatic:Automatic vividcolor:VividColor swoppress:SWOPPress)
for ((i = 0; i < jobs; i++)); do
  doc=doc.pdf format=application/pdf
  ((i % 2)) && doc=doc.jpg format=image/jpeg
  link=none
  ((i / 2 % 2)) || link=${links[i / 4 % 2]}
  m=${media[i % 3]} q=${modes[i / 3 % 2]} c=${colours[i * 2 % 3]}
  echo "$doc $format $link ${m%%:*} ${m#*:} ${q%%:*} ${q#*:} ${c%%:*} ${c#*:}"
done >"$tmp/batch.txt"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

echo "== the printer application: $jobs jobs from $clients clients"
start_app "$windir"
start=$(now_ms)
pids=()
for ((c = 0; c < clients; c++)); do
  (
    i=0
    while read -r doc format link type _ quality _ correction _; do
      if ((i % clients == c)); then
        attrs=("ATTR collection media-col { MEMBER keyword media-type $type }" "ATTR enum print-quality $quality"
               "ATTR keyword ostrel-color-correction $correction")
        [[ $link == none ]] || attrs+=("ATTR keyword ostrel-device-link $link")
        submit "job$i" "$tmp/$doc" "$format" "${attrs[@]}" >/dev/null
      fi
      i=$((i + 1))
    done <"$tmp/batch.txt"
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a client failed"; done
ended() { grep -c '\] \(Completed\|Aborted\|Canceled\)' "$tmp/app.log" || true; }
for i in $(seq 6000); do
  (($(ended) >= jobs)) && break
  kill -0 "$app_pid" 2>/dev/null || fail "the printer application stopped: $(tail -3 "$tmp/app.out")"
  sleep 0.05
done
app_ms=$(($(now_ms) - start))
app_peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
stop_app
(($(grep -c '\] Completed' "$tmp/app.log") == jobs)) || fail "not every job of the printer application completed"
i=0
while read -r doc format link _; do
  file=$out/job$i.prn
  [[ -s $file ]] || fail "job$i: no output"
  [[ $link == none ]] || grep -a -q "^%%BeginFeature: \*DeviceLink $link\$" "$file" || fail "job$i: no VCD of $link"
  i=$((i + 1))
done <"$tmp/batch.txt"
expect_ghostscript_runs "$out/job0.prn"
expect_ghostscript_runs "$out/job1.prn"

echo "== a CUPS queue with the driver: the same jobs from $clients clients"
private_cupsd_start "$tmp/cupsd" "$tmp/prefix" "$windir"
cups_out=$tmp/cups-out
mkdir -p "$cups_out"
chmod 1777 "$cups_out"
backends=$tmp/cupsd/serverbin/backend
rm "$backends"
mkdir "$backends"
ln -s /usr/lib/cups/backend/* "$backends/"
cat >"$backends/jobfile" <<BACKEND
#!/bin/sh
if [ \$# -eq 0 ]; then echo 'direct jobfile "Unknown" "Job files"'; exit 0; fi
cat \${6:+"\$6"} >"$cups_out/.\$1.part" && mv "$cups_out/.\$1.part" "$cups_out/\$1.ps"
BACKEND
chmod 755 "$backends/jobfile"
lpadmin -p ostrel -E -v jobfile:/ -m ostrel41:///Ostrel4100.ppd 2>/dev/null
start=$(now_ms)
pids=()
for ((c = 0; c < clients; c++)); do
  (
    i=0
    while read -r doc _ link _ ppdmedia _ ppdmode _ ppdcolour; do
      if ((i % clients == c)); then
        args=(-o "MediaClass=$ppdmedia" -o "OutputMode=$ppdmode" -o "RyColor=$ppdcolour")
        [[ $link == none ]] || args+=(-o "DeviceLink=$link")
        lp -d ostrel "${args[@]}" "$tmp/$doc" >/dev/null || fail "lp job$i failed"
      fi
      i=$((i + 1))
    done <"$tmp/batch.txt"
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a client failed"; done
for i in $(seq 12000); do
  (($(find "$cups_out" -name '*.ps' | wc -l) >= jobs)) && break
  sleep 0.05
done
cups_ms=$(($(now_ms) - start))
(($(find "$cups_out" -name '*.ps' | wc -l) == jobs)) || fail "not every job of the CUPS queue reached its output"

ratio=$(awk -v a="$app_ms" -v c="$cups_ms" 'BEGIN { printf "%.2f", a / c }')
echo "printer application: $jobs jobs in $app_ms ms, peak memory $((app_peak_kib / 1024)) MiB ($app_peak_kib KiB)"
echo "CUPS queue:          $jobs jobs in $cups_ms ms"
echo "time ratio:          $ratio (goal at most $time_goal)"
if [[ $goals == yes ]]; then
  awk -v r="$ratio" -v g="$time_goal" 'BEGIN { exit !(r <= g) }' || fail "the printer application took ${ratio}x the CUPS queue's time"
  ((app_peak_kib <= memory_goal_kib)) || fail "the printer application's peak memory is $app_peak_kib KiB"
fi
echo "PASS"
