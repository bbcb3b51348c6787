#!/usr/bin/env bash
# The launcher under Wine on a screen of its own (1280 × 720, so the window is
# scaled to 88/96) in a prefix of its own, then the update check against a
# local HTTPS server whose test CA the prefix learns to trust half-way.
# Usage: launcher_win_run.sh TEST_EXE ROOT_CA_ADD_EXE WORK_FOLDER
set -euo pipefail
exe=$(realpath "$1") ca_tool=$(realpath "$2") work=$(realpath -m "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }
# Every program here goes through Wine's start and exit checks (see wine_test_run.sh).
wine_run() { bash "$root/tests/support/wine_test_run.sh" "$@"; }
. "$root/scripts/wine_env.sh"
# Every case ends in seconds; one that waits on a box nobody answers is named and ended.
export HM_CASE_BOUND_S=120
HM_XVFB_SCREEN=1280x720x24 hm_wine_start
rm -rf "$work"
mkdir -p "$work"

VANTORLAUNCHER=1 HM_TEST_EXPECT_DPI=88 wine_run "$exe" --gtest_brief=1 '--gtest_filter=-UpdateCheckLive.*' ||
  fail "launcher tests"

# A test CA and a certificate for localhost signed by it.
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Launcher Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile server.ext 2>/dev/null
openssl x509 -in ca.pem -outform der -out ca.der

# The notes carry an accented letter as a JSON escape: it must reach the window as one character.
newer='{"tag_name":"v0.9.0","html_url":"https://localhost/release/v0.9.0","draft":false,"prerelease":false,"body":"## What is new\n- **Faster** start, caf\u00e9 menus"}'
printf '%s' "$newer" >body.json
printf ' What is new\r\n- Faster start, caf\xc3\xa9 menus' >notes.txt
/usr/bin/python3 "$root/tests/launcher/update_server.py" server.pem server.key body.json port.txt served.txt 240 &
server=$!
trap 'kill $server 2>/dev/null || true; hm_wine_cleanup' EXIT
for _ in $(seq 100); do [[ -s port.txt ]] && break; sleep 0.05; done
port=$(cat port.txt)

check() {  # WHAT TAG [HOST]
  local what=$1 tag=$2 host=${3:-localhost:$port}
  HM_UPDATE_HOST=$host HM_TEST_UPDATE_TAG=$tag HM_TEST_UPDATE_MARKER="$(winepath -w "$work/served.txt")" \
    HM_TEST_UPDATE_NOTES_FILE="$(winepath -w "$work/notes.txt")" \
    wine_run "$exe" --gtest_brief=1 '--gtest_filter=UpdateCheckLive.*' >"$work/check.log" 2>&1 ||
    { cat "$work/check.log"; fail "update check: $what"; }
  grep -F "SKIPPED" "$work/check.log" >/dev/null && { cat "$work/check.log"; fail "update check skipped: $what"; }
  echo "update check: $what"
}

check "an unknown CA is refused" ""
[[ ! -s served.txt ]] || fail "a release was fetched over an untrusted connection"
wine_run "$ca_tool" "$(winepath -w "$work/ca.der")" >/dev/null || fail "the test CA was not added"
check "a newer release is offered" v0.9.0
[[ $(head -n 1 served.txt) == "Hallowmere3Vantor-UpdateCheck/1.0" ]] || fail "user agent: $(head -n 1 served.txt)"
printf '%s' "${newer/\"prerelease\":false/\"prerelease\":true}" >body.json
check "a pre-release is ignored" ""
printf '%s' "${newer/https:/http:}" >body.json
check "a plain http page is ignored" ""
printf '%s' "$newer" >body.json
echo 503 >status.txt
check "a release in an error answer is ignored" ""
rm status.txt
printf '%s' "${newer/v0.9.0\",/v0.8.7\",}" >body.json
check "the same version is not newer" ""
check "a dead port shows nothing" "" "localhost:1"
