#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Run as root on Debian 12.
set -euo pipefail

packages=(
  cmake make g++ pkg-config libgtest-dev  # build and unit tests
  g++-multilib googletest                 # the unit suites as 32-bit programs
  qemu-user                               # the 32-bit unit suites where the kernel runs no 32-bit programs
  icc-profiles-free libgs-common          # real printer and monitor profiles
  liblcms2-dev                            # the hosts' colour work (apply, the picture, version 4 links), the benchmark
  liblcms2-utils ghostscript              # real device links (linkicc); running the VCD text; rendering a proof
  libpng-dev libjpeg-dev                  # the tool's proof: PNG and JPEG pages, its PNG picture
  cups cups-client cups-filters           # the CUPS driver: a private cupsd, cupsfilter, cupstestppd
  libcups2-dev poppler-utils time         # ... the filter's libcups, PDF jobs, the filter's peak memory
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 # the Windows DLLs, 32-bit and 64-bit
  binutils-mingw-w64-i686
  wine wine64 wine32:i386                 # running the DLLs' host, 64-bit and 32-bit
  llvm lld                                # llvm-dlltool (MSVC import libraries), lld-link
  clang libclang-rt-14-dev                # the sanitizer build and the libFuzzer targets
  nlohmann-json3-dev                      # the host tool's JSON (header-only)
  python3 man-db                          # the host tool's checks (JSON, SVG, a terminal) and its man page
  locales                                 # localedef: a comma-decimal locale for the tool's number test
  chromium                                # rendering the tool's SVG picture in a test
  python3-pytest                          # the Python module's tests, which also
  python3-pip python3-venv                # install it with pip, offline, in a venv and outside one
  mypy                                    # ... and type-check the Python guide's examples against it
  debhelper dh-python lintian             # the Debian packages: dpkg-buildpackage, their checks
  libpappl-dev                            # the printer application (with libjpeg and libpng)
  cups-ipp-utils curl                     # ipptool and ippeveprinter, the web page's forms: the printer application's tests
  libjpeg-turbo-progs                     # jpegtran: the printer application's progressive JPEGs
  avahi-daemon dbus                       # DNS-SD, without which ippeveprinter does not start
  systemd iproute2                        # the packages test starts the printer application under a systemd of its own
)

# 32-bit Wine comes from Debian's i386 architecture (then missing, so the
# package lists below are fetched again).
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
