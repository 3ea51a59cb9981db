# Checks of a printed job, sourced by the CUPS tests. Each failed check says
# what it saw and ends the script.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The document setup section of a job.
setup_section() {
  sed -n '/^%%BeginSetup/,/^%%EndSetup/p' "$1"
}

# The code of a PPD choice: what the filter must write for it.
choice_code() {
  local ppd=$1 keyword=$2 choice=$3
  sed -n "s/^\*$keyword $choice\/[^:]*: \"\(.*\)\"\$/\1/p" "$ppd"
}

# The feature of each KEYWORD=CHOICE, with its code from the PPD, once in the
# setup section.
expect_features() {
  local job=$1 ppd=$2 pair keyword choice code setup count
  shift 2
  setup=$(setup_section "$job")
  for pair in "$@"; do
    keyword=${pair%%=*} choice=${pair#*=}
    code=$(choice_code "$ppd" "$keyword" "$choice")
    [[ -n $code ]] || fail "the PPD has no code for $pair"
    count=$(grep -c "^%%BeginFeature: \*$keyword " <<<"$setup" || true)
    [[ $count == 1 ]] || fail "$job: $count features *$keyword in the setup section"
    grep -q -F -x -A1 "%%BeginFeature: *$keyword $choice" <<<"$setup" || fail "$job: no feature *$keyword $choice"
    [[ $(grep -F -x -A1 "%%BeginFeature: *$keyword $choice" <<<"$setup" | tail -1) == "$code" ]] ||
      fail "$job: the code of *$keyword $choice is not the PPD's"
  done
}

# The offset and the text of the first %%Source line in COUNT bytes of FILE from byte AT.
source_line() {
  local file=$1 at=$2 count=$3
  dd if="$file" iflag=skip_bytes,count_bytes skip="$at" count="$count" bs=64K 2>/dev/null |
    grep -a -b -o -m1 '%%Source: [^[:cntrl:]]*' || true
}

# The offset just past a source_line answer.
source_line_end() {
  local answer=$1 offset=${1%%:*}
  echo $((offset + ${#answer} - ${#offset} - 1))
}

# The VCD of REFERENCE (a VCD file made from the same link) as the DeviceLink
# feature of the setup section: byte for byte, but for its %%Source line,
# which names the folder it was made in (the job's own colour directory).
expect_vcd() {
  local job=$1 choice=$2 reference=$3 line match start size ref_source ref_rest job_source job_rest rest name
  [[ -s $reference ]] || fail "no VCD file $reference"
  line=$(grep -a -b -o "^%%BeginFeature: \*DeviceLink $choice\$" "$job" | head -1) ||
    fail "$job: no DeviceLink feature $choice"
  match=${line#*:}
  start=$((${line%%:*} + ${#match} + 1))  # the offset just after the feature's line
  size=$(stat -c %s "$reference")
  ref_source=$(source_line "$reference" 0 4096)
  job_source=$(source_line "$job" "$start" 4096)
  [[ -n $ref_source && -n $job_source ]] || fail "$job: no %%Source line in the VCD of $choice"
  ref_rest=$(source_line_end "$ref_source")
  job_rest=$((start + $(source_line_end "$job_source")))
  ((${job_source%%:*} == ${ref_source%%:*})) || fail "$job: the VCD of $choice does not start as $reference does"
  name=${ref_source##*[\\/]}
  [[ ${job_source##*[\\/]} == "$name" ]] || fail "$job: the VCD names ${job_source#*: }, not $name"
  rest=$((size - ref_rest))
  # (cmp reads the job in place: a pipe through head would fail under
  # pipefail whenever the job goes on past the VCD by more than a pipe holds.)
  cmp -s -i "$job_rest:$ref_rest" -n "$rest" "$job" "$reference" || fail "$job: the VCD differs from $reference"
  [[ $(tail -c +$((job_rest + rest + 1)) "$job" | head -c 14 | tr -d '\r\n') == "%%EndFeature" ]] ||
    fail "$job: the VCD is not followed by %%EndFeature"
  [[ $(setup_section "$job") == *$'\n%%BeginFeature: *DeviceLink '* ]] || fail "$job: the VCD is not in the setup section"
}

# The VCD of LINK in the colour directory of WINDIR, made by the host tool TOOL into OUT.
make_reference_vcd() {
  local tool=$1 windir=$2 link=$3 out=$4
  "$tool" --windir "$windir" translate "$link" -o "$out" >/dev/null 2>&1 || fail "$tool could not translate $link"
}

# No VCD: a DeviceLink feature that pstops wrote stays empty.
expect_no_vcd() {
  ! grep -a -q "rynvcd" "$1" || fail "$1 carries a VCD"
  [[ -z $(sed -n '/^%%BeginFeature: \*DeviceLink/,/^%%EndFeature/p' "$1" | grep -a -v '^%%') ]] ||
    fail "$1 has code in its DeviceLink feature"
}

# Ghostscript runs the job through without error.
expect_ghostscript_runs() {
  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=nullpage "$1" >/dev/null 2>&1 || fail "Ghostscript stopped on $1"
}

# A job that skipped pstops keeps what comes before its PostScript (a ^D, or
# PJL) first, and its %!PS-Adobe line after it: OUT starts with the bytes of
# JOB through that line.
expect_job_control_first() {
  local job=$1 out=$2 line offset
  line=$(grep -a -b -o -m1 '%!PS-Adobe[^[:cntrl:]]*' "$job") || fail "$job has no %!PS-Adobe line"
  offset=${line%%:*}
  cmp -s -n $((offset + ${#line} - ${#offset} - 1)) "$job" "$out" || fail "$out does not start as $job does, up to its %!PS-Adobe line"
}

# The job less what CopyWithFeatures adds: each added feature with its guard
# and stack depths, and the setup section's own lines.
without_added_features() {
  LC_ALL=C awk '/^count countdictstack 2 array astore/ { skip = 1 }
       !skip && !/^%%(Begin|End)Setup/
       /^count 1 sub exch sub\{pop\}repeat/ { skip = 0 }' "$1"
}

# trace_job JOB NAME: Ghostscript runs JOB on the bbox device with the
# printer's page device (printer_page_device.ps) and trace_page_device.ps:
# NAME.trace, NAME.bbox, the exit status in gs_status.
trace_job() {
  local here
  here=$(dirname "${BASH_SOURCE[0]}")
  gs_status=0
  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox "$here/printer_page_device.ps" "$here/../ghostscript/trace_page_device.ps" \
    "$1" >"$2.trace" 2>"$2.bbox" || gs_status=$?
}

# A trace_job trace shows the VCD installed before the first showpage (or at
# all, when the job draws no page).
expect_vcd_before_drawing() {
  sed '/^showpage/q' "$1" | grep -q '^VCD installed' || fail "$1: the VCD is not installed before the first page"
}
