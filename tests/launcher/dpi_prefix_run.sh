#!/usr/bin/env bash
# Runs a test program under Wine in a prefix of its own whose screen is set to
# DPI dots per inch (the prefix's LogPixels); HM_TEST_DPI tells the program
# what to expect. The run's shared prefix and its server stay untouched.
# Usage: dpi_prefix_run.sh DPI PROGRAM [ARGS...]
set -euo pipefail
dpi=$1
shift
. "$(dirname "$0")/../../scripts/wine_env.sh"
own=$(mktemp -d /tmp/hm-dpi.XXXXXX)
export WINEPREFIX="$own/prefix"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true  # this prefix's own server only
  rm -rf "$own"
}
trap cleanup EXIT
cp -a "$(hm_wine_template)" "$WINEPREFIX"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
HM_TEST_DPI=$dpi bash "$(dirname "$0")/../support/wine_test_run.sh" "$@"
