#!/usr/bin/env bash
# The printer application on DNS-SD, as a driverless client finds it: it
# registers _ipp._tcp with the _print subtype, and its TXT record holds the
# keys IPP Everywhere asks for, with the values of its IPP attributes. The
# test runs in network and mount namespaces of its own (a loopback that
# carries multicast, and a private avahi-daemon), with ippfind as the client.
# usage: dnssd_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${OSTREL41_DNSSD_NAMESPACE:-} ]]; then
  [[ $(id -u) == 0 ]] || { echo "SKIP: needs root for namespaces of its own"; exit 77; }
  OSTREL41_DNSSD_NAMESPACE=1 exec unshare --net --mount bash "$0" "$@"
fi
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
source "$here/dnssd.sh"
trap 'stop_app; stop_dnssd; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

# In these namespaces: a loopback for multicast DNS, and avahi's pid file of its own.
ip link set lo up multicast on
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon
start_dnssd
# avahi-daemon writes its pid file before it is on the bus; the server
# registers once, at start, so it starts when avahi-daemon answers.
for i in $(seq 100); do
  dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
    >/dev/null 2>&1 && break
  sleep 0.1
done
# The printer is added, and the server started again with it, as the
# Debian unit starts at boot. (PAPPL 1.3 at times leaves a printer added
# while its own DNS-SD registration is under way unregistered until the
# next start.)
app_tls=1 start_app "$build/sample/windows"
stop_app
app_tls=1 APP_RESTART=1 start_app "$build/sample/windows"

# The service's TXT keys, as ippfind gives them to a command.
# (ippfind looks for as long as it is told, finding or not.)
timeout 30 ippfind -T 10 _ipp._tcp,_print --literal-name ostrel -x /usr/bin/env \; >"$tmp/found" 2>&1 ||
  fail "ippfind found no _ipp._tcp,_print service named ostrel: $(cat "$tmp/found")"
txt() { sed -n "s/^IPPFIND_TXT_$1=//p" "$tmp/found" | head -1; }
uri=$(sed -n 's/^IPPFIND_SERVICE_URI=//p' "$tmp/found" | head -1)
echo "found $uri"
for key in ADMINURL PDL RP UUID COLOR KIND PAPERMAX URF TXTVERS QTOTAL; do
  [[ -n $(txt "$key") ]] || fail "the TXT record has no ${key,,}: $(grep IPPFIND_TXT "$tmp/found")"
done
[[ $(txt RP) == ipp/print/ostrel ]] || fail "rp is $(txt RP)"
[[ ,$(txt PDL), == *,image/pwg-raster,* && ,$(txt PDL), == *,image/jpeg,* ]] || fail "pdl is $(txt PDL)"
# Each value against the printer's IPP attribute of the same meaning.
[[ urn:uuid:$(txt UUID) == "$(printer_attribute printer-uuid)" ]] || fail "UUID $(txt UUID) is not $(printer_attribute printer-uuid)"
# adminurl names the machine's .local host; the IPP answer, the host asked.
without_host() { sed 's|^\([a-z]*://\)[^:/]*|\1HOST|' <<<"$1"; }
[[ $(without_host "$(txt ADMINURL)") == "$(without_host "$(printer_attribute printer-more-info)")" ]] ||
  fail "adminurl $(txt ADMINURL) is not $(printer_attribute printer-more-info)"
colour=F
[[ $(printer_attribute color-supported) == true ]] && colour=T
[[ $(txt COLOR) == "$colour" ]] || fail "Color $(txt COLOR), color-supported $(printer_attribute color-supported)"
for kind in $(tr ',' ' ' <<<"$(txt KIND)"); do
  [[ ,$(printer_attribute printer-kind), == *,$kind,* ]] || fail "kind $kind is not in printer-kind $(printer_attribute printer-kind)"
done
# PaperMax from the largest media: legal_A4 for Legal.
[[ $(txt PAPERMAX) == legal-A4 ]] || fail "PaperMax is $(txt PAPERMAX), the largest medium being Legal"
# URF's resolutions are those of the printer.
for res in $(printer_attribute pwg-raster-document-resolution-supported | tr ',' ' '); do
  x=${res%dpi} x=${x%%x*}
  [[ ,$(txt URF), =~ ,RS([0-9]+-)*$x(-[0-9]+)*, ]] || fail "URF $(txt URF) lacks ${x}dpi"
done
# The service is the server's port, and its path answers as the printer
# (the host name is the machine's .local name, which needs nss-mdns).
[[ $(sed -n 's/^IPPFIND_SERVICE_PORT=//p' "$tmp/found" | head -1) == "$app_port" ]] || fail "the service's port is not $app_port"
printer_uri=ipp://127.0.0.1:$app_port/$(txt RP)
[[ $(printer_attribute printer-name) == ostrel ]] || fail "$printer_uri does not answer as the printer"
echo "PASS"
