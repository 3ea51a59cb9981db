#!/usr/bin/env bash
# A real client: a private cupsd's driverless queue (lpadmin -m everywhere)
# for the printer application of the build tree, whose device is a socket
# listener on a free loopback port. A PDF, a JPEG and a text file go through
# it with lp, with options and device links; each connection's bytes are
# PostScript that Ghostscript runs, with the chosen options' codes as the
# CUPS driver's PPD gives them and the link's whole VCD (against the host
# tool's translation of the same link) in the setup section.
#
# CUPS 2.4's ipp backend sends a driverless queue's jobs only the standard
# attributes it maps from the queue's PPD (and those the printer lists as
# mandatory), so `lp -o ostrel-device-link=...` never reaches the printer:
# the colour correction and the link are the printer's defaults, set with
# Set-Printer-Attributes as an administrator does on its web page. The media
# type is the queue's MediaType option, which the backend sends in media-col.
# usage: cups_queue_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
source "$here/../cups/private_cupsd.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
listener_pid=
stop_listener() {
  [[ -n $listener_pid ]] || return 0
  kill "$listener_pid" 2>/dev/null || true
  wait "$listener_pid" 2>/dev/null || true
  listener_pid=
}
trap 'private_cupsd_stop; stop_app; stop_listener; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP
# cupsd runs CUPS's filters as lp when the test runs as root: they reach its folders through $tmp.
chmod 755 "$tmp"

copy_sample_windows
for link in PRESS.DLP RGB2OSTREL.ICC; do make_reference_vcd "$build/bin/ostrel41" "$windir" "$link" "$tmp/${link%.*}.VCD"; done
rm -f "$colour"/*.VCD
# The codes each option must carry: the CUPS driver's PPD of the same table.
WINDIR=$windir "$build/lib/cups/driver/ostrel41" cat ostrel41:///Ostrel4100.ppd >"$tmp/ostrel.ppd"

# The printer: a listener on a port of its own choosing that keeps each
# connection's bytes in a file of its own, numbered in order, renamed to
# N.prn once the connection closes.
received=$tmp/received
mkdir -p "$received"
python3 - "$received" <<'PY' >"$tmp/listener.out" 2>&1 &
import os, socket, sys
folder = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
with open(os.path.join(folder, ".port.part"), "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(os.path.join(folder, ".port.part"), os.path.join(folder, ".port"))
count = 0
while True:
    connection, _ = server.accept()
    count += 1
    part = os.path.join(folder, ".%d.part" % count)
    with connection, open(part, "wb") as f:
        while data := connection.recv(65536):
            f.write(data)
    os.rename(part, os.path.join(folder, "%d.prn" % count))
PY
listener_pid=$!
for i in $(seq 100); do
  [[ -s $received/.port ]] && break
  kill -0 "$listener_pid" 2>/dev/null || fail "the listener stopped: $(cat "$tmp/listener.out")"
  sleep 0.1
done
[[ -s $received/.port ]] || fail "the listener did not start"
device_port=$(cat "$received/.port")

# The documents: two pages of text and colour as PDF, one as JPEG, and plain text.
cat >"$tmp/doc.ps" <<'PS'
%!PS
/Helvetica findfont 24 scalefont setfont
72 700 moveto (Ostrel 4100, page one) show 1 0 0 setrgbcolor 100 100 200 200 rectfill showpage
72 700 moveto (Ostrel 4100, page two) show 0 0 1 setrgbcolor 300 300 100 100 rectfill showpage
PS
gs_make() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@" "$tmp/doc.ps" || fail "Ghostscript could not make $*"; }
gs_make -sDEVICE=pdfwrite -sOutputFile="$tmp/doc.pdf"
gs_make -sDEVICE=jpeg -r50 -dLastPage=1 -sOutputFile="$tmp/doc.jpg"
printf 'Ostrel 4100\nplain text through a driverless queue\n' >"$tmp/doc.txt"

start_app "$windir" "socket://127.0.0.1:$device_port"

private_cupsd_start "$tmp/cupsd" "$build" "$windir" || fail "the private cupsd did not start"
# The CUPS clients read no personal or system lpoptions.
mkdir "$tmp/home" "$tmp/client"
export HOME=$tmp/home CUPS_SERVERROOT=$tmp/client
timeout 60 lpadmin -p Q -v "ipp://127.0.0.1:$app_port/ipp/print/ostrel" -m everywhere -E >"$tmp/lpadmin.out" 2>&1 ||
  fail "lpadmin -m everywhere: $(cat "$tmp/lpadmin.out")"

# print N NAME FILE [lp options...]: job N of the queue, completed, and the
# printer's Nth connection, closed, in $received/N.prn, run by Ghostscript.
print() {
  local n=$1 name=$2 file=$3 i
  shift 3
  timeout 60 lp -d Q -t "$name" "$@" "$file" >"$tmp/$name.lp" 2>&1 || fail "lp $name: $(cat "$tmp/$name.lp")"
  grep -q "request id is Q-$n " "$tmp/$name.lp" || fail "lp $name: $(cat "$tmp/$name.lp")"
  private_cupsd_wait_job "$n" "$tmp/cupsd/log/error_log" ||
    fail "job $n ($name) did not complete: $(grep "\[Job $n\]" "$tmp/cupsd/log/error_log" | tail -5)"
  for i in $(seq 100); do
    [[ -e $received/$n.prn ]] && break
    sleep 0.1
  done
  [[ -s $received/$n.prn ]] || fail "$name: nothing reached the printer ($(ls -a "$received"))"
  expect_ghostscript_runs "$received/$n.prn"
}

# set_default NAME VALUE: the printer's NAME-default, as an administrator sets it.
set_default() {
  cat >"$tmp/set-default.test" <<TEST
{ OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  GROUP printer-attributes-tag
  ATTR keyword $1-default $2
  STATUS successful-ok }
TEST
  timeout 30 ipptool -t "$printer_uri" "$tmp/set-default.test" >"$tmp/set-default.out" 2>&1 ||
    fail "Set-Printer-Attributes $1-default=$2: $(cat "$tmp/set-default.out")"
  [[ $(printer_attribute "$1-default") == "$2" ]] || fail "$1-default is $(printer_attribute "$1-default"), not $2"
}

echo "== PDF: media type, quality, colour correction and the device link PRESS"
set_default ostrel-color-correction vividcolor
set_default ostrel-device-link PRESS
print 1 pdf "$tmp/doc.pdf" -o MediaType=StationeryCoated -o print-quality=5
expect_features "$received/1.prn" "$tmp/ostrel.ppd" MediaClass=CoatedPaper OutputMode=Photo RyColor=VividColor
expect_vcd "$received/1.prn" PRESS "$tmp/PRESS.VCD"
[[ $(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$received/1.prn" 2>&1 | grep -c '^%%BoundingBox') == 2 ]] ||
  fail "the PDF job does not print two pages"

echo "== JPEG: monochrome, standard quality, the link RGB2OSTREL"
set_default ostrel-device-link RGB2OSTREL
print 2 jpeg "$tmp/doc.jpg" -o print-color-mode=monochrome -o print-quality=4
expect_features "$received/2.prn" "$tmp/ostrel.ppd" OutputMode=Standard RyColor=Monochrome
expect_vcd "$received/2.prn" RGB2OSTREL "$tmp/RGB2OSTREL.VCD"

echo "== text: card stock, colour correction SWOP Press, the link PRESS"
set_default ostrel-color-correction swoppress
set_default ostrel-device-link PRESS
print 3 text "$tmp/doc.txt" -o MediaType=Cardstock
expect_features "$received/3.prn" "$tmp/ostrel.ppd" MediaClass=CardStock RyColor=SWOPPress
expect_vcd "$received/3.prn" PRESS "$tmp/PRESS.VCD"

echo "== one connection a job, and nothing left in the printer application's spool"
[[ $(ls "$received") == $'1.prn\n2.prn\n3.prn' ]] || fail "the printer received: $(ls "$received")"
expect_spool_empty
echo "PASS"
