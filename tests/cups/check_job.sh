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

# The whole VCD file, byte for byte, as the DeviceLink feature of the setup section.
expect_vcd() {
  local job=$1 choice=$2 vcd=$3 line match start size
  [[ -s $vcd ]] || fail "no VCD file $vcd"
  line=$(grep -a -b -o "^%%BeginFeature: \*DeviceLink $choice\$" "$job" | head -1) ||
    fail "$job: no DeviceLink feature $choice"
  match=${line#*:}
  start=$((${line%%:*} + ${#match} + 1))  # the offset just after the feature's line
  size=$(stat -c %s "$vcd")
  # (cmp reads the job in place: a pipe through head would fail under
  # pipefail whenever the job goes on past the VCD by more than a pipe holds.)
  cmp -s -i "$start:0" -n "$size" "$job" "$vcd" || fail "$job: the VCD differs from $vcd"
  [[ $(tail -c +$((start + size + 1)) "$job" | head -c 14 | tr -d '\r\n') == "%%EndFeature" ]] ||
    fail "$job: the VCD is not followed by %%EndFeature"
  [[ $(setup_section "$job") == *$'\n%%BeginFeature: *DeviceLink '* ]] || fail "$job: the VCD is not in the setup section"
}

expect_no_vcd() {
  ! grep -a -q -e "BeginFeature: \*DeviceLink" -e "rynvcd" "$1" || fail "$1 carries a VCD"
}

# Ghostscript runs the job through without error.
expect_ghostscript_runs() {
  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=nullpage "$1" >/dev/null 2>&1 || fail "Ghostscript stopped on $1"
}
