# Sourced by the run and test scripts: a fresh Wine prefix for this run, one
# persistent wineserver (later launches then cost a fraction of a second) and a
# virtual X server for anything that opens a window or a GPU device.
hm_wine_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${HM_XVFB_PID:-}" ] && kill "$HM_XVFB_PID" >/dev/null 2>&1 || true
  [ -n "${HM_WINE_DIR:-}" ] && rm -rf "$HM_WINE_DIR"
}

# With "keep-display" and DISPLAY set, windows open on that display instead
# of a virtual one. HM_XVFB_SCREEN sets the virtual screen (default 1280x1024x24).
hm_wine_start() {
  export WINEDEBUG=-all WINEARCH=win64
  # No Mono or Gecko install prompts in a scripted prefix, and no debugger
  # window waiting on a crashed test program.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  HM_WINE_DIR=$(mktemp -d /tmp/hm-wine.XXXXXX)
  export WINEPREFIX="$HM_WINE_DIR/prefix"
  trap hm_wine_cleanup EXIT
  if [ "${1:-}" != keep-display ] || [ -z "${DISPLAY:-}" ]; then
    # The server picks a free display itself and names it once it listens, so
    # runs started side by side never race for one number.
    local named="$HM_WINE_DIR/display" i
    Xvfb -displayfd 3 -screen 0 "${HM_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$named" >/dev/null 2>&1 &
    HM_XVFB_PID=$!
    for i in $(seq 200); do [ -s "$named" ] && break; sleep 0.05; done
    [ -s "$named" ] || { echo "wine_env: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(head -n 1 "$named")"
  fi
  # A fresh prefix costs several seconds of wineboot; copying a prepared one
  # costs a fraction of that, and each run still gets a prefix of its own.
  cp -a "$(hm_wine_template)" "$WINEPREFIX"
  wineserver -p
  # Starts the prefix's services here, with nothing of ours to inherit: started
  # by the first test program instead, they would hold its output pipe open.
  wineboot >/dev/null 2>&1
}

# Prints the folder of a prepared prefix in the dependency cache, creating it
# on first use. It is keyed by everything that shapes what wineboot writes, and
# made under a lock so parallel runs build it once. Wine's own Tahoma goes into
# the prefix's fonts: GDI+ finds no font family for its text without it.
hm_wine_template() {
  local cache key dir
  cache=${HM_DEPS:-/var/cache/hallowmere-deps}
  local fonts=(/usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf)
  key=$({ wine --version; id -u; echo "$WINEDLLOVERRIDES ${LC_ALL:-} ${LANG:-}"; cat "${fonts[@]}"; } |
    sha256sum | cut -c1-16)
  dir="$cache/wine-prefix-$key"
  mkdir -p "$cache"
  (
    flock 9
    [ -f "$dir/.ready" ] && exit 0
    rm -rf "$dir" "$dir.new"
    mkdir -p "$dir.new"
    WINEPREFIX="$dir.new" wineboot -i >/dev/null 2>&1
    # The server writes the registry out when it ends.
    WINEPREFIX="$dir.new" wineserver -w
    cp "${fonts[@]}" "$dir.new/drive_c/windows/Fonts/"
    touch "$dir.new/.ready"
    mv "$dir.new" "$dir"
  ) 9>"$cache/wine-prefix.lock" >&2
  echo "$dir"
}
