#!/usr/bin/env bash
# A print server under load: a private cupsd with three queues made from the
# driver's PPD, on a colour directory of six device links made by linkicc
# (one of them 4 inputs and 33 grid points, a VCD of about 9.5 MB), and a batch
# of jobs submitted at once by several clients: small PostScript, PDF and
# multi-page PostScript, about half of them with a DeviceLink, the other
# options varying.
#
# Every job must complete; every output must carry each option's feature
# once, in *OrderDependency order, the chosen fragments in them, and its
# link's whole VCD byte for byte in the DeviceLink feature;
# Ghostscript must render it with the input's page count; no temporary file
# may be left. The same batch then goes through three queues whose PPD lacks
# the filter (CUPS's own path), in the same cupsd, and the two times are
# compared. The filter runs under /usr/bin/time, which records its peak
# resident memory for every job.
#
# usage: print_server_bench.sh BUILD_DIR [--jobs N] [--clients N] [--rounds N] [--no-goals]
#   --jobs      the batch size (150)
#   --clients   how many clients submit at once (5)
#   --rounds    how many times each batch runs (1); the rounds alternate which
#               queues go first (ABBA), so that a machine whose load drifts
#               weighs on both alike, and the times are summed
#   --no-goals  report the time ratio and peak memory without holding them to
#               their goals (1.3x the plain queues' time, 16 MiB)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cups_tests=$here/../tests/cups
build=$(cd "$1" && pwd)
shift
jobs=150 clients=5 rounds=1 goals=yes
while (($#)); do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --no-goals) goals=no; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
time_goal=1.3 memory_goal_kib=$((16 * 1024))

source "$cups_tests/check_job.sh"
source "$cups_tests/private_cupsd.sh"
for tool in cupsd lp lpadmin gs linkicc /usr/bin/time; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || fail "$tool is missing (bash scripts/setup.sh installs it)"
done
tmp=$(mktemp -d)
# KEEP=1 keeps the folder (outputs, logs, colour directory) for a look after a failure.
trap 'private_cupsd_stop; if [[ ${KEEP:-} == 1 ]]; then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi' EXIT
trap 'exit 1' INT TERM HUP
chmod 755 "$tmp"

# Temporary files of ours in the system's temporary folder, before. Run as
# root, cupsd runs the filters as lp, so only lp's files count: the host tool
# and other tests, run as root beside this one, make files of the same names.
system_tmp=${TMPDIR:-/tmp}
owner=()
((EUID == 0)) && owner=(-user lp)
ours_in_tmp() {
  find "$system_tmp" -maxdepth 1 "${owner[@]}" \( -name 'ostrel41-*' -o -iname '~VCD*' \) 2>/dev/null | sort
}
ours_in_tmp >"$tmp/tmp-before.txt"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null

# The filter as cupsd runs it, under /usr/bin/time: each job's peak resident
# memory lands in rss/.
mkdir -p "$tmp/wrapped/lib/cups/filter" "$tmp/wrapped/lib/cups/driver" "$tmp/rss"
chmod 1777 "$tmp/rss"
ln -s "$tmp/prefix/lib/cups/driver/ostrel41" "$tmp/wrapped/lib/cups/driver/ostrel41"
cat >"$tmp/wrapped/lib/cups/filter/ostrel41-setup" <<WRAPPER
#!/bin/sh
exec /usr/bin/time -f %M -o "$tmp/rss/\$1-\$\$" "$tmp/prefix/lib/cups/filter/ostrel41-setup" "\$@"
WRAPPER
chmod 755 "$tmp/wrapped/lib/cups/filter/ostrel41-setup"

# The colour directory: six device links made by Little CMS.
gs_dir=$(dirname "$(compgen -G '/usr/share/ghostscript/*/iccprofiles/default_cmyk.icc' | head -1)")
[[ -f $gs_dir/default_cmyk.icc && -f $gs_dir/ps_cmyk.icc && -f /usr/share/color/icc/sRGB.icc ]] ||
  fail "the ICC profiles of libgs-common and icc-profiles-free are missing"
windir=$tmp/windows
colour=$windir/SYSTEM32/SPOOL/DRIVERS/COLOR
mkdir -p "$colour"
srgb=/usr/share/color/icc/sRGB.icc cmyk=$gs_dir/default_cmyk.icc press=$gs_dir/ps_cmyk.icc
make_link() {  # FILE POINTS DESCRIPTION INPUT OUTPUT [linkicc options]
  local file=$1 points=$2 description=$3 input=$4 output=$5
  shift 5
  linkicc -r 2.3 -n "$points" "-d$description" "$@" -o "$colour/$file" "$input" "$output" >"$tmp/linkicc.log" 2>&1 ||
    fail "linkicc could not make $file: $(cat "$tmp/linkicc.log")"
}
make_link BIGPRESS.ICC 33 "Press CMYK to Ostrel CMYK, fine" "$press" "$cmyk"
make_link PRESS.DLP 17 "Press CMYK to Ostrel CMYK" "$press" "$cmyk"
make_link RGB2OSTREL.ICC 33 "sRGB to Ostrel CMYK" "$srgb" "$cmyk"
make_link RGB2PRESS.ICM 17 "sRGB to press CMYK" "$srgb" "$press"
make_link OSTREL2PRESS.DLP 9 "Ostrel CMYK to press CMYK" "$cmyk" "$press"
make_link VIVID.ICC 25 "sRGB to Ostrel CMYK, saturated" "$srgb" "$cmyk" -t 2
links=(BIGPRESS PRESS RGB2OSTREL RGB2PRESS OSTREL2PRESS VIVID)
link_files=(BIGPRESS.ICC PRESS.DLP RGB2OSTREL.ICC RGB2PRESS.ICM OSTREL2PRESS.DLP VIVID.ICC)
# The VCDs the jobs must carry, made by the host tool; then the colour
# directory holds the links alone and stays root's, since the filter (lp)
# translates in each job's own colour directory.
mkdir "$tmp/vcds"
for file in "${link_files[@]}"; do
  make_reference_vcd "$tmp/prefix/bin/ostrel41" "$windir" "$file" "$tmp/vcds/${file%.*}.VCD"
done
rm -f "$colour"/*.VCD

# The documents: small PostScript, a PDF of it, and five pages of PostScript.
documents=(small.ps small.pdf pages.ps)
cp "$cups_tests/job.ps" "$tmp/small.ps"
gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$tmp/small.pdf" "$tmp/small.ps"
{
  printf '%%!PS-Adobe-3.0\n%%%%Pages: 5\n%%%%EndComments\n%%%%BeginProlog\n%%%%EndProlog\n'
  printf '%%%%BeginSetup\n%%%%EndSetup\n'
  for page in 1 2 3 4 5; do
    printf '%%%%Page: %d %d\n/Helvetica findfont 24 scalefont setfont\n' "$page" "$page"
    printf '0.2 0.4 0.6 setrgbcolor 72 500 moveto (Page %d) show\n' "$page"
    printf '0 0.5 1 0 setcmykcolor 72 72 200 200 rectfill showpage\n'
  done
  printf '%%%%EOF\n'
} >"$tmp/pages.ps"
page_count() {
  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox "$1" 2>&1 | grep -c '^%%BoundingBox' || true
}
declare -A pages
for d in "${documents[@]}"; do pages[$d]=$(page_count "$tmp/$d"); done
[[ ${pages[pages.ps]} == 5 ]] || fail "Ghostscript counts ${pages[pages.ps]} pages in the 5-page document"

private_cupsd_start "$tmp/cupsd" "$tmp/wrapped" "$windir"
log=$tmp/cupsd/log/error_log
spool_tmp=$tmp/cupsd/spool/tmp
out=$tmp/out
mkdir -p "$out"
chmod 1777 "$out"

# A backend that keeps every job's output under its job number. The backend
# folder becomes one of our own, with CUPS's backends in it.
backends=$tmp/cupsd/serverbin/backend
rm "$backends"
mkdir "$backends"
ln -s /usr/lib/cups/backend/* "$backends/"
cat >"$backends/jobfile" <<BACKEND
#!/bin/sh
if [ \$# -eq 0 ]; then echo 'direct jobfile "Unknown" "Job files"'; exit 0; fi
cat \${6:+"\$6"} >"$out/.\$1.part" && mv "$out/.\$1.part" "$out/\$1.ps"
BACKEND
chmod 755 "$backends/jobfile"

for q in 1 2 3; do
  lpadmin -p "ostrel$q" -E -v jobfile:/ -m ostrel41:///Ostrel4100.ppd 2>/dev/null
done
ppd=$tmp/cupsd/etc/ppd/ostrel1.ppd
for link in "${links[@]}"; do
  grep -q "^\*DeviceLink $link/" "$ppd" || fail "the PPD offers no DeviceLink $link"
done
# The plain queues: the same PPD without the filter, so CUPS's own filters
# (pstops, pdftopdf, pdftops) make the job.
grep -v '^\*cupsFilter2:' "$ppd" >"$tmp/plain.ppd"
for q in 1 2 3; do
  lpadmin -p "plain$q" -E -v jobfile:/ -P "$tmp/plain.ppd" 2>/dev/null
done

# The choices of an option in the PPD.
choices() { sed -n "s/^\*$1 \([^/:]*\)[/:].*/\1/p" "$ppd"; }
mapfile -t media < <(choices MediaClass)
mapfile -t modes < <(choices OutputMode)
mapfile -t colours < <(choices RyColor)
sizes=(Letter A4 Legal)

# The batch: one line per job, "document queue option...". Every other job
# takes a link; the rest of the options vary with the job's number, and an
# option is sometimes left at its default.
for ((i = 0; i < jobs; i++)); do
  line="${documents[i % 3]} $((i / 3 % 3 + 1))"
  ((i % 2)) || line+=" DeviceLink=${links[i / 2 % ${#links[@]}]}"
  ((i % 5 == 4)) || line+=" MediaClass=${media[i * 7 % ${#media[@]}]}"
  ((i % 7 == 6)) || line+=" OutputMode=${modes[i * 5 % ${#modes[@]}]}"
  ((i % 4 == 3)) || line+=" RyColor=${colours[i * 3 % ${#colours[@]}]}"
  ((i % 3 == 2)) || line+=" PageSize=${sizes[i % 3]}"
  echo "$line"
done >"$tmp/batch.txt"

# Runs the batch on queues PREFIX1..3 from several clients at once; records
# "index job-id" per job in ids-PREFIX.txt and prints the milliseconds until
# the last output was written. (The outputs are counted rather than the log
# searched, which would load the machine while it is timed.)
ended_jobs() { grep -c '\] Job \(completed\|stopped\|aborted\|canceled\)' "$log" || true; }
run_batch() {
  local prefix=$1 start end c before written ended
  before=$(ended_jobs)
  written=$(find "$out" -name '*.ps' | wc -l)
  start=$(date +%s%N)
  for ((c = 0; c < clients; c++)); do
    (
      i=0
      while read -r doc queue options; do
        if ((i % clients == c)); then
          args=()
          for o in $options; do args+=(-o "$o"); done
          id=$(lp -d "$prefix$queue" "${args[@]}" "$tmp/$doc") || exit 1
          id=${id#request id is }
          echo "$i ${id%% *}"
        fi
        i=$((i + 1))
      done <"$tmp/batch.txt" >"$tmp/ids-$prefix-$c.txt"
    ) &
  done
  wait
  cat "$tmp/ids-$prefix-"*.txt | sort -n >"$tmp/ids-$prefix.txt"
  [[ $(wc -l <"$tmp/ids-$prefix.txt") == "$jobs" ]] || fail "not every job of the $prefix batch was accepted"
  for n in $(seq 12000); do
    (($(find "$out" -name '*.ps' | wc -l) - written < jobs)) || break
    # A job that failed writes nothing: the log, once a second, says when
    # every job has ended.
    ((n % 20 != 0 || $(ended_jobs) - before < jobs)) || break
    sleep 0.05
  done
  end=$(date +%s%N)
  for _ in $(seq 200); do
    ended=$(ended_jobs)
    ((ended - before < jobs)) || break
    sleep 0.05
  done
  ((ended - before >= jobs)) || fail "the $prefix batch did not end in 10 minutes"
  echo $(((end - start) / 1000000))
}

echo "   $jobs jobs from $clients clients on three queues"
ours_ms=0 plain_ms=0
for ((round = 0; round < rounds; round++)); do
  sequence=(ostrel plain)
  ((round % 2 == 0)) || sequence=(plain ostrel)
  for queues in "${sequence[@]}"; do
    ms=$(run_batch "$queues")
    if [[ $queues == ostrel ]]; then ours_ms=$((ours_ms + ms)); else plain_ms=$((plain_ms + ms)); fi
    printf '   %-22s %s ms\n' "$([[ $queues == ostrel ]] && echo "ostrel41-setup queues:" || echo "plain queues:")" "$ms"
  done
done

# Every job completed, and every output of ours passes the checks.
order_of() { sed -n "s/^\*OrderDependency: \([0-9.]*\) [A-Za-z]* \*$1\$/\1/p" "$ppd"; }
declare -A order
for keyword in PageSize PageRegion MediaClass OutputMode RyColor DeviceLink; do order[$keyword]=$(order_of "$keyword"); done
want_features="DeviceLink MediaClass OutputMode RyColor "
while read -r i id; do
  job=${id##*-}
  grep -q "\[Job $job\] Job completed" "$log" || fail "job $id: $(grep "\[Job $job\]" "$log" | grep -v '^D' | tail -5)"
done <"$tmp/ids-plain.txt"
while read -r i id; do
  job=${id##*-}
  grep -q "\[Job $job\] Job completed" "$log" || fail "job $id: $(grep "\[Job $job\]" "$log" | grep -v '^D' | tail -5)"
  file=$out/$job.ps
  [[ -s $file ]] || fail "job $id left no output"
  read -r doc _ options < <(sed -n "$((i + 1))p" "$tmp/batch.txt")
  expected=()
  link=""
  for o in $options; do
    keyword=${o%%=*} choice=${o#*=}
    case $keyword in
      DeviceLink) link=$choice ;;
      PageSize) ;;
      *) [[ -z $(choice_code "$ppd" "$keyword" "$choice" | tr -d ' ') ]] || expected+=("$o") ;;
    esac
  done
  ((${#expected[@]} == 0)) || expect_features "$file" "$ppd" "${expected[@]}"
  if [[ -n $link ]]; then
    for n in "${!links[@]}"; do [[ ${links[n]} == "$link" ]] && vcd=$tmp/vcds/${link_files[n]%.*}.VCD; done
    expect_vcd "$file" "$link" "$vcd"
  else
    expect_no_vcd "$file"
  fi
  # Each feature once, in the PPD's order: pstops writes every option's
  # marked choice, and the filter adds none of its own.
  mapfile -t features < <(grep -a -o '^%%BeginFeature: \*[A-Za-z0-9]*' "$file" | sed 's/.*\*//')
  [[ $(printf '%s\n' "${features[@]}" | sort | uniq -d) == "" ]] || fail "job $id repeats a feature: ${features[*]}"
  [[ $(printf '%s\n' "${features[@]}" | grep -v -x 'PageSize\|PageRegion' | sort | tr '\n' ' ') == "$want_features" ]] ||
    fail "job $id carries the features ${features[*]}; the PPD has the options $want_features"
  in_order=$(for f in "${features[@]}"; do echo "${order[$f]:-999} $f"; done | sort -s -n -k1,1 | cut -d' ' -f2 |
    paste -sd' ')
  [[ $in_order == "$(printf '%s\n' "${features[@]}" | paste -sd' ')" ]] ||
    fail "job $id: features out of *OrderDependency order: ${features[*]}"
  got=$(page_count "$file")
  [[ $got == "${pages[$doc]}" ]] || fail "job $id: Ghostscript renders $got pages of $doc's ${pages[$doc]}"
done <"$tmp/ids-ostrel.txt"

# No temporary file left: the filters' temporary folder, the colour
# directory, the output folder and the system's temporary folder.
left=$(find "$spool_tmp" -mindepth 1 -print)
[[ -z $left ]] || fail "temporary files left in cupsd's TempDir: $left"
left=$(find "$colour" -mindepth 1 ! -name "*.ICC" ! -name "*.ICM" ! -name "*.DLP" -print)
[[ -z $left ]] || fail "temporary files left in the colour directory: $left"
left=$(find "$out" -name '.*.part')
[[ -z $left ]] || fail "temporary files left by the backend: $left"
ours_in_tmp | diff "$tmp/tmp-before.txt" - >&2 || fail "temporary files left in $system_tmp"

peak_kib=$(cat "$tmp/rss"/* | sort -n | tail -1)
filter_runs=$(ls "$tmp/rss" | wc -l)
((filter_runs >= jobs)) || fail "only $filter_runs of $jobs jobs ran the filter"
ratio=$(awk -v a="$ours_ms" -v b="$plain_ms" 'BEGIN { printf "%.2f", a / b }')
peak=$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')
big_vcd=$(stat -c %s "$tmp/vcds/BIGPRESS.VCD")
echo "   every job checked: fragments once each in order, whole VCDs, page counts, no temporary file"
echo "   the 4-input 33-point link's VCD: $big_vcd bytes"
echo "RESULT jobs=$jobs time=${ours_ms}ms plain=${plain_ms}ms ratio=${ratio}x peak_rss=${peak}MiB"
if [[ $goals == yes ]]; then
  awk -v r="$ratio" -v g="$time_goal" 'BEGIN { exit !(r <= g) }' ||
    fail "the batch took ${ratio}x the plain queues' time; the goal is ${time_goal}x"
  ((peak_kib <= memory_goal_kib)) || fail "the filter's peak resident memory is $peak MiB; the goal is 16 MiB"
fi
echo "PASS"
