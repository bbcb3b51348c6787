#!/usr/bin/env bash
# Runs a Windows test program on a virtual screen and under a Wine server of
# its own: a window that a test running beside it opens can never take the
# foreground (and with it the keys and mouse buttons) from this one.
# Usage: own_screen_run.sh PROGRAM [ARGS...]
set -euo pipefail
. "$(dirname "$0")/../../scripts/wine_env.sh"
unset DISPLAY
hm_wine_start
bash "$(dirname "$0")/wine_test_run.sh" "$@"
