#!/usr/bin/env bash
# The web interface's page of device links, driven with curl as a browser
# posts its forms: an upload is judged by the libraries' ICC reader and the
# translation's checks before it is stored (random bytes, a printer profile,
# a name that is a path are refused, and nothing is stored); only a file
# sent with the request is judged (a path named in a text field, of a link,
# a missing file or a FIFO, gets one answer and nothing is read); a real
# 33-point link of 9.5 MB is stored under its own name and one past the
# hosts' link limit is refused; a removal names a listed link, never a path;
# with a password set in PAPPL's security page, the page is shown and acts
# only after a login with that password, never with a wrong one; a server
# that cannot write the colour directory offers no Upload or Remove and says
# how links are added. A good
# link's upload, offer and removal are driven in Chromium by
# web_pages_test.sh.
# usage: web_links_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
head -c 3000 /dev/urandom >"$tmp/junk.icc"
start_app "$windir"
page=http://127.0.0.1:$app_port/ostrel41/links

curl -sS -c "$tmp/jar" -b "$tmp/jar" "$page" >"$tmp/page.html" || fail "GET $page"
grep -q '<table class="list" id="offered"' "$tmp/page.html" || fail "the page lists no links"
grep -q '<td>PRESS.DLP</td>' "$tmp/page.html" || fail "the page does not list PRESS.DLP"
session=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$tmp/page.html" | head -1)
[[ -n $session ]] || fail "the page's forms carry no session token"

# post FIELDS...: the page's message after the form is posted.
post() {
  local args=() field
  for field in "$@"; do args+=(-F "$field"); done
  curl -sS -c "$tmp/jar" -b "$tmp/jar" -F "session=$session" "${args[@]}" "$page" |
    sed -n 's/.*<div class="banner" id="message">\([^<]*\)<.*/\1/p'
}
# refused MESSAGE FIELDS...: the upload is refused with MESSAGE and nothing new is in the colour directory.
refused() {
  local expected=$1 before message
  shift
  before=$(ls "$colour")
  message=$(post action=upload "$@")
  [[ $message == *"$expected"* ]] || fail "upload $*: '$message', not '$expected'"
  [[ $(ls "$colour") == "$before" ]] || fail "upload $*: the colour directory changed"
  echo "   refused: $message"
}

echo "== uploads that are not printable links"
refused "not an ICC profile the catalogue takes" name=JUNK.ICC "link=@$tmp/junk.icc"
refused "not a device link" name=PROFILE.ICC "link=@$colour/PSCMYK.ICC"
refused "a link's name is letters, digits" "name=../../escape.icc" "link=@$colour/PRESS.DLP"
refused "a link's name is letters, digits" 'name=a$(b).icc' "link=@$colour/PRESS.DLP"
refused "in the colour directory already" name=PRESS.DLP "link=@$colour/RGB2OSTREL.ICC"
refused "no file was sent" name=EMPTY.DLP

echo "== only a file sent with the request is judged"
no_file="The link was not stored: no file was sent with the form."
mkfifo "$tmp/fifo"
for path in "$colour/PRESS.DLP" "$tmp/missing.dlp" "$tmp/fifo" /etc/shadow; do
  # A text field named like the file field, in a multipart form and url-encoded.
  before=$(ls "$colour")
  message=$(post action=upload name=COPY.DLP "link=$path")
  [[ $message == "$no_file" ]] || fail "link=$path as a text field: '$message'"
  message=$(curl -sS --max-time 30 -c "$tmp/jar" -b "$tmp/jar" --data-urlencode "session=$session" \
    --data-urlencode action=upload --data-urlencode name=COPY.DLP --data-urlencode "link=$path" "$page" |
    sed -n 's/.*<div class="banner" id="message">\([^<]*\)<.*/\1/p')
  [[ $message == "$no_file" ]] || fail "link=$path url-encoded: '$message'"
  [[ $(ls "$colour") == "$before" ]] || fail "link=$path: the colour directory changed"
done
echo "   refused, each alike: $no_file"

echo "== a real link larger than PAPPL's form reader takes"
linkicc -r 2.3 -n 33 "-dPress CMYK at 33 points" -o "$tmp/PRESS33.DLP" "$colour/PSCMYK.ICC" "$colour/OSTREL41.ICM" \
  >/dev/null || fail "linkicc made no 33-point link"
size=$(stat -c %s "$tmp/PRESS33.DLP")
((size > 9 * 1024 * 1024)) || fail "the 33-point link is only $size bytes"
message=$(post action=upload name= "link=@$tmp/PRESS33.DLP")
[[ $message == "Stored PRESS33.DLP." ]] || fail "the $size-byte link: '$message'"
cmp -s "$tmp/PRESS33.DLP" "$colour/PRESS33.DLP" || fail "the stored link is not the one sent"
curl -sS -b "$tmp/jar" "$page" | grep -q '<td>PRESS33.DLP</td>' || fail "the stored link is not listed"
echo "   stored: $size bytes"
truncate -s $(((160 << 20) + 1)) "$tmp/HUGE.DLP"
refused "it is larger than the 160 MB a device link may be" "link=@$tmp/HUGE.DLP"
expect_spool_empty

echo "== a removal names a listed link, never a path"
[[ $(post action=remove name=../PRESS.DLP) == "No link of that name is in the colour directory." ]] ||
  fail "a path was taken for a link to remove"
[[ -e $colour/PRESS.DLP ]] || fail "a removal by path removed PRESS.DLP"

echo "== a password guards viewing and posting"
password=Links-Pass1
curl -sS -c "$tmp/jar" -b "$tmp/jar" --data-urlencode "session=$session" --data-urlencode "new_password=$password" \
  --data-urlencode "new_password2=$password" "http://127.0.0.1:$app_port/security" >"$tmp/security.html" ||
  fail "POST /security"
# login JAR PASSWORD: the links page after logging in with PASSWORD, the cookie kept in JAR.
# PAPPL marks its cookie secure; curl keeps it over plain HTTP to the loopback address.
login() {
  curl -sS -c "$1" -b "$1" --data-urlencode "session=$session" --data-urlencode "password=$2" "$page"
}
curl -sS "$page" >"$tmp/anonymous.html"
grep -q 'name="password"' "$tmp/anonymous.html" || fail "the page was shown without a login"
! grep -q 'id="offered"' "$tmp/anonymous.html" || fail "the page listed the links without a login"
login "$tmp/wrong" Wrong-Pass9 >"$tmp/wrong.html"
grep -q 'Password incorrect' "$tmp/wrong.html" || fail "a wrong password was not refused"
! grep -q 'id="offered"' "$tmp/wrong.html" || fail "a wrong password showed the links"
message=$(curl -sS -b "$tmp/wrong" -F "session=$session" -F action=remove -F name=PRESS33.DLP "$page" |
  sed -n 's/.*<div class="banner" id="message">\([^<]*\)<.*/\1/p')
[[ -e $colour/PRESS33.DLP ]] || fail "a post after a wrong password removed a link ('$message')"
login "$tmp/right" "$password" >"$tmp/right.html"
grep -q 'id="offered"' "$tmp/right.html" || fail "the right password did not show the links"
message=$(curl -sS -c "$tmp/right" -b "$tmp/right" --data-urlencode "session=$session" \
  --data-urlencode action=remove --data-urlencode name=PRESS33.DLP "$page" |
  sed -n 's/.*<div class="banner" id="message">\([^<]*\)<.*/\1/p')
[[ $message == "Removed PRESS33.DLP." && ! -e $colour/PRESS33.DLP ]] || fail "a logged-in removal: '$message'"

echo "== a server that cannot write the colour directory offers no change"
stop_app
rm -f "$tmp/state"  # a server of its own, without the password
if ((EUID == 0)); then
  # Root writes anywhere: the server runs as nobody, as a service runs as a
  # user of its own, and the colour directory stays root's.
  chmod 755 "$tmp"
  mkdir -p "$tmp/run" "$spool" "$out"
  : >"$tmp/state"
  : >"$tmp/app.log"
  chown -R nobody:nogroup "$tmp/run" "$spool" "$out" "$tmp/state" "$tmp/app.log"
  app_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod a-w "$colour"
fi
start_app "$windir"
page=http://127.0.0.1:$app_port/ostrel41/links
curl -sS "$page" >"$tmp/read-only.html" || fail "GET $page from a server that cannot write the colour directory"
chmod u+w "$colour"
grep -q '<td>PRESS.DLP</td>' "$tmp/read-only.html" || fail "the page does not list PRESS.DLP"
! grep -q 'value="Remove"' "$tmp/read-only.html" || fail "the page offers Remove where it cannot remove"
! grep -q 'type="file"' "$tmp/read-only.html" || fail "the page offers Upload where it cannot store"
grep -q "copy it as root into $colour" "$tmp/read-only.html" || fail "the page does not say how links are added"
echo "PASS"
