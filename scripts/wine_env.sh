# Sourced by the run and test scripts: a fresh Wine prefix for this run, one
# persistent wineserver (later launches then cost a fraction of a second) and a
# virtual X server for anything that opens a window or a GPU device.
hm_wine_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${HM_XVFB_PID:-}" ] && kill "$HM_XVFB_PID" >/dev/null 2>&1 || true
  [ -n "${HM_WINE_DIR:-}" ] && rm -rf "$HM_WINE_DIR"
}

hm_wine_start() {
  export WINEDEBUG=-all WINEARCH=win64
  # No Mono or Gecko install prompts in a scripted prefix, and no debugger
  # window waiting on a crashed test program.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  HM_WINE_DIR=$(mktemp -d /tmp/hm-wine.XXXXXX)
  export WINEPREFIX="$HM_WINE_DIR/prefix"
  trap hm_wine_cleanup EXIT
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  HM_XVFB_PID=$!
  export DISPLAY=":$n"
  # The persistent server first: wineboot then uses it instead of a short-lived one.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot -i >/dev/null 2>&1
}
