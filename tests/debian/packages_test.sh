#!/usr/bin/env bash
# The Debian packages, as an administrator meets them: built with
# dpkg-buildpackage from a copy of the source tree, checked by lintian,
# installed with apt, used from the installed paths alone (the tool and its
# man page, the Python module with the system's python3, the driver listed by
# the system's cupsd, README.Debian's first link, a C program built with
# pkg-config, the printer application started by a systemd of the test's
# own), then purged, after which none of the files the packages
# installed, and none their scripts handle, is left.
#
# The check counts only those files: the packages' own contents and the VCD
# this test makes in the colour directory. Files that other programs keep
# about ours (man-db's cache of formatted pages, say) are theirs to clean, and
# the test makes none: it formats the man page from its file (man -l), which
# man-db does not cache.
#
# usage: packages_test.sh SOURCE_ROOT
# Needs root, apt, dpkg-buildpackage, lintian, cupsd and systemd. Without them it fails
# when CI is set and otherwise skips (exit 77), saying why.
set -euo pipefail
source_root=$(cd "$1" && pwd)
source "$(dirname "$0")/private_systemd.sh"
source "$(dirname "$0")/../cups/check_job.sh"
skip_code=77
packages=(libmodeldb41-1 libclrinfo41-1 ostrel41-dev ostrel41-tools printer-driver-ostrel41 python3-ostrel41
          ostrel41-printer-app)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cannot_run() {
  if [[ -n ${CI:-} ]]; then
    echo "FAIL: the Debian packages cannot be tested here: $*" >&2
    exit 1
  fi
  echo "SKIP: the Debian packages cannot be tested here: $*"
  exit $skip_code
}

((EUID == 0)) || cannot_run "installing packages needs root"
for tool in apt apt-get dpkg-buildpackage dh lintian cupsd lpinfo pkg-config cc python3 man curl unshare nsenter ip ss \
            systemctl /lib/systemd/systemd; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] ||
    cannot_run "$tool is missing (bash scripts/setup.sh installs it)"
done
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed ||
    cannot_run "$p is installed already; this test installs and purges it"
done
# Files of a 'cmake --install --prefix /usr' would be taken over by the
# packages, and removed with them.
for file in /usr/lib/cups/driver/ostrel41 /usr/lib/cups/filter/ostrel41-setup /usr/bin/ostrel41; do
  [[ ! -e $file ]] || cannot_run "$file is installed already, by no package of ours"
done

# One run at a time on a machine: the packages are installed system-wide.
lock_dir=/run/lock
[[ -d $lock_dir ]] || lock_dir=${TMPDIR:-/tmp}
exec 9>"$lock_dir/ostrel41-debian-packages.lock"
flock -w 1800 9 || fail "another run of this test holds $lock_dir/ostrel41-debian-packages.lock"

tmp=$(mktemp -d)
installed=no
cupsd_pid=""
colour=/var/lib/clrinfo41/SYSTEM32/SPOOL/DRIVERS/COLOR
cleanup() {
  private_systemd_stop
  rm -f "$colour/PRESS.DLP"  # the administrator's copy of the sample, in a run that stopped early
  if [[ -n $cupsd_pid ]]; then
    kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  fi
  if [[ $installed == yes ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq "${packages[@]}" >/dev/null 2>&1
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
chmod 755 "$tmp"

# The source tree, copied: the worktree stays clean, and its build/ untouched.
mkdir "$tmp/src"
if git -C "$source_root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$tmp/src"
else
  tar -C "$source_root" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$tmp/src"
fi

echo "   dpkg-buildpackage -us -uc -b"
begun=$(date +%s)
(cd "$tmp/src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) >"$tmp/build.log" 2>&1 ||
  { tail -60 "$tmp/build.log" >&2; fail "dpkg-buildpackage failed"; }
echo "   built in $(($(date +%s) - begun)) s"
# dh builds in obj-<triplet>, beside the project's own build folders.
compgen -G "$tmp/src/obj-*" >/dev/null || fail "dh did not build in obj-*"
[[ ! -e $tmp/src/build ]] || fail "the package build wrote into build/"

version=$(dpkg-parsechangelog -l "$tmp/src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
debs=()
for p in "${packages[@]}"; do
  deb=$(compgen -G "$tmp/${p}_${version}_*.deb") || fail "no package $p"
  debs+=("$deb")
done
changes=$tmp/ostrel41_${version}_${arch}.changes
[[ -f $changes ]] || fail "no $changes"

echo "   lintian"
lintian --fail-on error,warning --no-tag-display-limit "$changes" >"$tmp/lintian.txt" 2>&1 ||
  { cat "$tmp/lintian.txt" >&2; fail "lintian reports errors or warnings"; }
if grep -q '^[EW]:' "$tmp/lintian.txt"; then cat "$tmp/lintian.txt" >&2; fail "lintian reports errors or warnings"; fi

# Each package holds what it should, and nothing of another's.
expect_contents() {
  local deb=$1 listing
  shift
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's/^\.//')
  for path in "$@"; do
    grep -q -x -F "$path" <<<"$listing" || fail "${deb##*/} lacks $path:"$'\n'"$listing"
  done
}
expect_contents "${debs[0]}" "/usr/lib/$multiarch/libmodeldb41.so.1"
expect_contents "${debs[1]}" "/usr/lib/$multiarch/libclrinfo41.so.1"
expect_contents "${debs[2]}" /usr/include/clrinfo41.h /usr/include/modeldb41.h /usr/include/ostrel41_model.h \
  "/usr/lib/$multiarch/libclrinfo41.so" "/usr/lib/$multiarch/libmodeldb41.so" \
  "/usr/lib/$multiarch/pkgconfig/clrinfo41.pc" "/usr/lib/$multiarch/pkgconfig/modeldb41.pc" \
  "/usr/lib/$multiarch/cmake/ostrel41/ostrel41Config.cmake"
expect_contents "${debs[3]}" /usr/bin/ostrel41 /usr/share/man/man1/ostrel41.1.gz
expect_contents "${debs[4]}" /usr/lib/cups/driver/ostrel41 /usr/lib/cups/filter/ostrel41-setup \
  /usr/share/man/man8/ostrel41-driver.8.gz /usr/share/man/man8/ostrel41-setup.8.gz \
  "$colour/" /usr/share/ostrel41/PRESS.DLP /usr/share/doc/printer-driver-ostrel41/README.Debian
expect_contents "${debs[5]}" /usr/lib/python3/dist-packages/ostrel41/__init__.py
expect_contents "${debs[6]}" /usr/sbin/ostrel41-printer-app /usr/share/man/man8/ostrel41-printer-app.8.gz \
  /lib/systemd/system/ostrel41-printer-app.service

# Every path the packages hold, and which of them the system had before: the
# others must be gone after the purge.
for deb in "${debs[@]}"; do dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||'; done |
  grep -v -x -e '' -e '/' | sort -u >"$tmp/contents.txt"
while IFS= read -r path; do
  [[ -e $path || -L $path ]] && printf '%s\n' "$path"
done <"$tmp/contents.txt" >"$tmp/existed.txt"

echo "   apt install"
installed=yes
DEBIAN_FRONTEND=noninteractive apt -o DPkg::Lock::Timeout=600 install -y -q "${debs[@]}" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "apt install failed"; }
for p in "${packages[@]}"; do dpkg -L "$p"; done | grep -v -x -F "/." | sort -u >"$tmp/owned.txt"
# Installing enables the printer application's unit, as the README says.
[[ -L /etc/systemd/system/multi-user.target.wants/ostrel41-printer-app.service ]] ||
  fail "installing did not enable ostrel41-printer-app.service"
[[ $(stat -c %G:%a "$colour") == lpadmin:2775 ]] ||
  fail "the colour directory is $(stat -c %U:%G:%a "$colour"), not the print administrators' (lpadmin, 2775)"

# The road, from the installed paths alone: an empty environment, outside the
# source tree.
clean() { (cd / && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"); }

out=$(clean ostrel41 options 2>&1) || fail "ostrel41 options: $out"
grep -q "Media Class" <<<"$out" || fail "ostrel41 options printed: $out"
out=$(clean ostrel41 --library clrinfo41 --json printer color-name 3 2>&1) || fail "ostrel41 printer: $out"
page=$(clean man -w ostrel41 2>/dev/null) || fail "man ostrel41 found no page"
out=$(clean man -l -P cat "$page" 2>/dev/null) || fail "man -l $page failed"
grep -q "ostrel41 - query and exercise" <<<"$out" || fail "man ostrel41 printed: $out"
for page in ostrel41-driver ostrel41-setup; do
  clean man -w 8 "$page" >/dev/null 2>&1 || fail "man 8 $page found no page"
done

out=$(clean /usr/bin/python3 -c '
import ostrel41
model, info = ostrel41.ModelDB41(), ostrel41.ClrInfo41()
print(model.path)
print(info.path)
print(model.attribute(media="paper").description)
' 2>&1) || fail "import ostrel41 with /usr/bin/python3: $out"
[[ $(sed -n 1p <<<"$out") == "/usr/lib/$multiarch/libmodeldb41.so.1" ]] || fail "the module loaded: $out"
[[ $(sed -n 2p <<<"$out") == "/usr/lib/$multiarch/libclrinfo41.so.1" ]] || fail "the module loaded: $out"
grep -q "Media Class: Paper" <<<"$out" || fail "the module printed: $out"

# The system's cupsd, started for the test when it is not running.
cupsd_running() { clean lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }
if ! cupsd_running; then
  mkdir -p /run/cups
  cupsd -f &
  cupsd_pid=$!
  for _ in $(seq 100); do cupsd_running && break; sleep 0.1; done
  cupsd_running || fail "the system's cupsd did not start"
fi
out=$(clean lpinfo -m 2>&1) || fail "lpinfo -m: $out"
grep -q -F -x "ostrel41:///Ostrel4100.ppd Rynalwick Ostrel 4100" <<<"$out" || fail "lpinfo -m did not list the driver"
if [[ -n $cupsd_pid ]]; then
  kill "$cupsd_pid" && wait "$cupsd_pid" 2>/dev/null || true
  cupsd_pid=""
fi
[[ $(clean /usr/lib/cups/driver/ostrel41 list) == *"ostrel41:///Ostrel4100.ppd"* ]] ||
  fail "/usr/lib/cups/driver/ostrel41 list offers no PPD"

# README.Debian's first link: the colour directory is there and empty (its
# mode is checked after the install); the sample copied into it becomes a DeviceLink choice; a
# VCD made there (by the tool, as root) is the package's to remove on purge.
[[ -d $colour && -z $(ls -A "$colour") ]] || fail "$colour is missing or not empty"
ppd=$(clean /usr/lib/cups/driver/ostrel41 cat ostrel41:///Ostrel4100.ppd) || fail "the driver made no PPD"
grep -q '^\*DeviceLink PRESS' <<<"$ppd" && fail "the PPD offers PRESS before it was copied"
install -m 644 /usr/share/ostrel41/PRESS.DLP "$colour/"
ppd=$(clean /usr/lib/cups/driver/ostrel41 cat ostrel41:///Ostrel4100.ppd) || fail "the driver made no PPD"
grep -q '^\*DeviceLink PRESS/' <<<"$ppd" || fail "the PPD does not offer the sample link: $ppd"
out=$(clean ostrel41 translate PRESS 2>&1) || fail "ostrel41 translate PRESS: $out"
[[ -s $colour/PRESS.VCD ]] || fail "ostrel41 translate PRESS made no $colour/PRESS.VCD"

cat >"$tmp/host.c" <<'C'
#include <clrinfo41.h>
#include <stdio.h>

int main(void) {
    uint32_t count = 0;
    char name[256];
    if (PM_GetPrinterCount(&count) != PM_OK || count == 0 || PM_GetPrinterName(0, name) != PM_OK) return 1;
    printf("%u %s\n", count, name);
    return 0;
}
C
out=$(clean sh -c "cc $tmp/host.c \$(pkg-config --cflags --libs clrinfo41) -o $tmp/host && $tmp/host" 2>&1) ||
  fail "a C program built with pkg-config clrinfo41: $out"
[[ $out == "1 Ostrel 4100" ]] || fail "the C program printed: $out"
# The printer application under systemd: a systemd of the test's own (this
# machine may run none) loads the installed unit and starts it as a dynamic
# user, answering on the loopback alone. A printer added in its web interface
# prints a PDF with the sample link, through Ghostscript and the link helper
# inside the unit's sandbox, to a socket listener: PostScript with the link's
# whole VCD. Stopped, it ends cleanly, its printer kept in the state folder
# its unit names, which purge removes.
unit=/lib/systemd/system/ostrel41-printer-app.service
if command -v systemd-analyze >/dev/null; then
  out=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify $unit: $out"
fi
clean man -w 8 ostrel41-printer-app >/dev/null 2>&1 || fail "man 8 ostrel41-printer-app found no page"
# systemd makes these shared folders for dynamic users' state; the test
# takes away those it made.
made_private=()
for dir in /var/lib/private /var/cache/private; do [[ -e $dir ]] || made_private+=("$dir"); done
mkdir "$tmp/units"
ln -s "$unit" "$tmp/units/"
private_systemd_start "$tmp/units"
service() { in_systemd systemctl show -p "$1" --value ostrel41-printer-app.service; }
status() { in_systemd systemctl status --no-pager ostrel41-printer-app.service 2>&1; }
in_systemd systemctl start ostrel41-printer-app.service || fail "systemctl start: $(status)"
site=http://localhost:8041
for _ in $(seq 100); do in_systemd curl -sf "$site/" >/dev/null 2>&1 && break; sleep 0.1; done
out=$(in_systemd curl -sf "$site/ostrel41/links" 2>&1) || fail "the service serves no page: $(status)"
grep -q "PRESS.DLP" <<<"$out" || fail "the application's link page does not list the sample link: $out"
main_pid=$(service MainPID)
uid=$(in_systemd awk '/^Uid:/ { print $2 }' "/proc/$main_pid/status")
[[ -n $uid && $uid != 0 ]] || fail "the service runs as user ${uid:-none}, not a dynamic user of its own"
listening=$(in_systemd ss -Hltn | awk '{ print $4 }')
# A link uploaded in the links page lands in the colour directory that every
# queue offers, and its Remove button takes it away again: the unit may
# write there, and nowhere else of the system's.
in_systemd curl -sf -c "$tmp/jar" -b "$tmp/jar" "$site/ostrel41/links" >"$tmp/links.html" || fail "no links page: $(status)"
session=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$tmp/links.html" | head -1)
cp "$colour/PRESS.DLP" "$tmp/UPLOADED.DLP"
in_systemd curl -sf -c "$tmp/jar" -b "$tmp/jar" -F "session=$session" -F action=upload -F name=UPLOADED.DLP \
  -F "link=@$tmp/UPLOADED.DLP" "$site/ostrel41/links" >"$tmp/upload.html" || fail "the upload failed: $(status)"
cmp -s "$colour/UPLOADED.DLP" "$tmp/UPLOADED.DLP" ||
  fail "the uploaded link is not in the colour directory: $(sed -n 's/.*id="message">\([^<]*\).*/\1/p' "$tmp/upload.html")"
in_systemd curl -sf -c "$tmp/jar" -b "$tmp/jar" -F "session=$session" -F action=remove -F name=UPLOADED.DLP \
  "$site/ostrel41/links" >"$tmp/remove.html" || fail "the removal failed: $(status)"
[[ ! -e $colour/UPLOADED.DLP ]] ||
  fail "the link was not removed: $(sed -n 's/.*id="message">\([^<]*\).*/\1/p' "$tmp/remove.html")"
grep -q ':8041$' <<<"$listening" || fail "the service listens on no port 8041: $listening"
! grep -v -E '^(127\.0\.0\.1|\[::1\]):' <<<"$listening" | grep -q . || fail "the service listens beyond the loopback: $listening"

# The printer, added as an administrator does in the web interface.
in_systemd curl -sf -c "$tmp/jar" -b "$tmp/jar" "$site/addprinter" >"$tmp/add.html" || fail "no Add Printer page: $(status)"
session=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$tmp/add.html" | head -1)
in_systemd curl -sf -o /dev/null -c "$tmp/jar" -b "$tmp/jar" --data-urlencode "session=$session" \
  --data-urlencode printer_name=ostrel --data-urlencode device_uri=socket --data-urlencode hostname=127.0.0.1 \
  --data-urlencode driver_name=ostrel4100 "$site/addprinter" || fail "adding a printer failed: $(status)"
# The printer's socket, on the service's loopback: one job's bytes.
in_systemd python3 -c '
import socket, sys
s = socket.create_server(("127.0.0.1", 9100))
print("listening", flush=True)
c, _ = s.accept()
with open(sys.argv[1], "wb") as out:
    while data := c.recv(65536):
        out.write(data)
' "$tmp/printed.ps" >"$tmp/listener.out" 2>&1 &
listener=$!
for _ in $(seq 100); do grep -q listening "$tmp/listener.out" && break; sleep 0.1; done
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Ostrel 4100) show showpage\n' >"$tmp/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$tmp/doc.pdf" "$tmp/doc.ps" || fail "Ghostscript made no PDF"
cat >"$tmp/print.test" <<TEST
{ OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name test
  ATTR mimeMediaType document-format application/pdf
  GROUP job-attributes-tag
  ATTR keyword ostrel-device-link PRESS
  FILE $tmp/doc.pdf
  STATUS successful-ok }
TEST
out=$(in_systemd ipptool -t ipp://localhost:8041/ipp/print/ostrel "$tmp/print.test" 2>&1) || fail "Print-Job: $out"
timeout 120 tail --pid="$listener" -f /dev/null || fail "the job did not reach the printer's socket: $(status)"
wait "$listener" || fail "the socket listener failed: $(cat "$tmp/listener.out")"
expect_vcd "$tmp/printed.ps" PRESS "$colour/PRESS.VCD"
expect_ghostscript_runs "$tmp/printed.ps"

in_systemd systemctl stop ostrel41-printer-app.service
[[ $(service ActiveState) == inactive && $(service Result) == success ]] || fail "the service did not stop cleanly: $(status)"
private_systemd_stop
grep -q ostrel /var/lib/private/ostrel41-printer-app/state 2>/dev/null ||
  fail "the service kept no state of its printer in its state folder"
echo "   the road: tool, man pages, python3, lpinfo -m, pkg-config, the printer application under systemd"

echo "   apt purge"
DEBIAN_FRONTEND=noninteractive apt -o DPkg::Lock::Timeout=600 purge -y -q "${packages[@]}" >"$tmp/purge.log" 2>&1 ||
  { cat "$tmp/purge.log" >&2; fail "apt purge failed"; }
installed=no
# The administrator's link stays, with its folders; the VCD is gone.
[[ -f $colour/PRESS.DLP && ! -e $colour/PRESS.VCD ]] || fail "purge did not keep the link alone: $(ls -A "$colour")"
rm "$colour/PRESS.DLP"
rmdir -p --ignore-fail-on-non-empty "$colour"
left=()
while IFS= read -r path; do
  [[ -e $path || -L $path ]] && ! grep -q -x -F "$path" "$tmp/existed.txt" && left+=("$path")
done < <(sort -u "$tmp/contents.txt" "$tmp/owned.txt")
for path in /var/lib/private/ostrel41-printer-app /var/lib/ostrel41-printer-app \
            /var/cache/private/ostrel41-printer-app /var/cache/ostrel41-printer-app; do
  [[ -e $path || -L $path ]] && left+=("$path")
done
((${#left[@]} == 0)) || fail "purge left: ${left[*]}"
for dir in "${made_private[@]}"; do rmdir "$dir" 2>/dev/null || true; done
echo "PASS"
