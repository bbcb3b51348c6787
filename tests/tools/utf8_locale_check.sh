#!/usr/bin/env bash
# The scripts' locale set-up: a UTF-8 character set whatever the shell brings,
# the language kept, an explicit LC_ALL left alone.
set -euo pipefail
setup=$(cd "$(dirname "$0")/../../scripts" && pwd)/utf8_locale.sh
fail() { echo "FAIL: $*"; exit 1; }
charmap_with() {  # env assignments...
  env -u LANG -u LC_ALL -u LC_CTYPE "$@" bash -c ". '$setup'; locale charmap; echo \"\${LANG:-}|\${LC_ALL:-}\""
}
[[ $(charmap_with) == $'UTF-8\nC.UTF-8|' ]] || fail "no locale set: $(charmap_with)"
[[ $(charmap_with LANG=C) == $'UTF-8\nC|' ]] || fail "LANG=C: $(charmap_with LANG=C)"
[[ $(charmap_with LANG=POSIX) == $'UTF-8\nPOSIX|' ]] || fail "LANG=POSIX"
[[ $(charmap_with LANG=C.UTF-8) == $'UTF-8\nC.UTF-8|' ]] || fail "LANG=C.UTF-8"
[[ $(charmap_with LC_ALL=C) == $'ANSI_X3.4-1968\n|C' ]] || fail "LC_ALL=C is the user's choice: $(charmap_with LC_ALL=C)"
echo "scripts start everything with a UTF-8 character set"
