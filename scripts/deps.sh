#!/usr/bin/env bash
# Installs the Debian packages the project uses and builds the few libraries
# Debian does not ship for mingw into a cache outside the repo.
# Usage: scripts/deps.sh   (then use ${HM_DEPS:-/var/cache/hallowmere-deps})
set -euo pipefail
. "$(dirname "$0")/utf8_locale.sh"

HM_DEPS=$(realpath -m -- "${HM_DEPS:-/var/cache/hallowmere-deps}") # builds cd around
DEPS_REV=1 # bump to force every cached dependency to rebuild
export DEBIAN_FRONTEND=noninteractive

PKGS=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth mesa-vulkan-drivers libvulkan1 cmake ninja-build
  python3 xorriso gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu tcc libtcc-dev
  clang libclang-rt-14-dev llvm googletest dpkg-dev build-essential bzip2
  xz-utils ca-certificates fonts-dejavu-core fonts-wine python3-pil pulseaudio pulseaudio-utils sox
  x264 imagemagick glslang-tools spirv-tools libvulkan-dev vulkan-validationlayers)

# Root is the normal case; otherwise system changes go through sudo when present.
SUDO=()
if ((EUID != 0)) && command -v sudo >/dev/null; then SUDO=(sudo); fi

# Build output goes to a log; on failure show its tail rather than nothing.
CUR_LOG=
trap 'rc=$?; if ((rc)) && [[ -n $CUR_LOG && -f $CUR_LOG ]]; then
  echo "deps: failed, end of $CUR_LOG:" >&2; tail -n 40 "$CUR_LOG" >&2; fi' EXIT

# --- system packages and source indices ---------------------------------------

has_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -Eqs '^Types:.*[[:space:]]deb-src([[:space:]]|$)' /etc/apt/sources.list.d/*.sources
}

# apt-get source needs deb-src entries; mirror the deb ones so the same archive is used.
add_deb_src() {
  local deb822=/etc/apt/sources.list.d/debian.sources
  if [[ -f $deb822 ]]; then
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ {
        out = "Types: deb-src"; n = split($0, l, "\n")
        for (i = 1; i <= n; i++) if (l[i] ~ /^(URIs|Suites|Components|Signed-By):/) out = out "\n" l[i]
        print out }' "$deb822" | "${SUDO[@]}" tee /etc/apt/sources.list.d/hallowmere-src.sources >/dev/null
  else
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list |
      "${SUDO[@]}" tee /etc/apt/sources.list.d/hallowmere-src.list >/dev/null
  fi
  has_deb_src || { echo "deps: could not derive a deb-src entry" >&2; exit 1; }
}

ensure_packages() {
  local need_update=0 missing=()
  has_deb_src || { add_deb_src; need_update=1; }
  compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null || need_update=1
  # One dpkg-query for all names keeps the warm path fast.
  mapfile -t missing < <(comm -23 <(printf '%s\n' "${PKGS[@]}" | sort -u) \
    <(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null |
      awk '$NF == "installed" { print $1 }' | sort -u))
  ((${#missing[@]})) && need_update=1
  if ((need_update)); then "${SUDO[@]}" apt-get -q update; fi
  if ((${#missing[@]})); then
    echo "deps: installing ${missing[*]}"
    "${SUDO[@]}" apt-get -q install -y --no-install-recommends "${missing[@]}"
  fi
  return 0
}

# --- cached builds --------------------------------------------------------------

# Downloads a Debian source package into the current folder and unpacks it,
# with Debian's patches applied (cjson carries security fixes there), into ./src.
fetch_source() {
  apt-get -q source --download-only "$1"
  dpkg-source -x "$1"_*.dsc src
}

# ensure_dep NAME FUNC...: rebuilds $HM_DEPS/NAME with FUNC unless its stamp
# matches the hash of the recipe text (FUNC and the helpers it uses).
ensure_dep() {
  local name=$1 dir="$HM_DEPS/$1" scratch="$HM_DEPS/src/$1" hash
  shift
  hash=$({ echo "$DEPS_REV"; declare -f fetch_source "$@"; } | sha256sum | cut -c1-64)
  [[ -f $dir/.stamp && $(<"$dir/.stamp") == "$hash" ]] && return 0
  echo "deps: building $name (log: $scratch.log)"
  rm -rf "$dir" "$dir.new" "$scratch"
  mkdir -p "$dir.new" "$scratch"
  CUR_LOG="$scratch.log"
  # Subshell keeps the cd local; a failure still stops the script via set -e.
  (cd "$scratch" && "$1" "$dir.new") >"$CUR_LOG" 2>&1
  CUR_LOG=
  echo "$hash" >"$dir.new/.stamp"
  mv "$dir.new" "$dir"
  rm -rf "$scratch" "$scratch.log"
}

# TinyCC as a Windows DLL plus its Windows runtime, for compiling C at run time.
build_tcc_win() {
  local out=$1
  fetch_source tcc
  # The project relies on the 0.9.27 API (tcc_relocate with (void*)1).
  compgen -G 'tcc_0.9.27+*.orig.tar.*' >/dev/null || { echo "deps: expected TinyCC 0.9.27"; exit 1; }
  cp -a src dll
  cp -a src native
  # Only the DLL: a full mingw make would try to run tcc.exe to build libtcc1.a.
  (cd dll && ./configure --cross-prefix=x86_64-w64-mingw32- --config-mingw32 && make -j"$(nproc)" libtcc.dll)
  # The Windows runtime library is built by a native cross tcc instead.
  (cd native && ./configure && make -j"$(nproc)" cross-x86_64-win32)
  mkdir -p "$out/tcc/lib"
  cp dll/libtcc.dll "$out/tcc/"
  cp native/x86_64-win32-libtcc1.a "$out/tcc/lib/libtcc1.a"
  cp src/win32/lib/*.def "$out/tcc/lib/"
  cp -a src/win32/include "$out/tcc/include"
  cp src/include/*.h "$out/tcc/include/"
  cp src/libtcc.h "$out/"
  check_tcc_win "$out"
}

# Proves the DLL compiles and runs code under Wine, calling back into the host.
check_tcc_win() {
  mkdir -p check
  cp -a "$1/tcc" check/
  cd check
  cat >check.c <<'EOF'
#include <windows.h>
#include <stdio.h>
typedef void *(*new_f)(void);
typedef void (*str_v)(void *, const char *);
typedef int (*str_f)(void *, const char *);
typedef int (*int_f)(void *, int);
typedef int (*sym_f)(void *, const char *, const void *);
typedef int (*rel_f)(void *, void *);
typedef void *(*get_f)(void *, const char *);
static int host_add(int a, int b) { return a + b; }
int host_base = 40;
static const char *code =
  "#include <string.h>\n"
  "int host_add(int, int);\n"
  "extern __declspec(dllimport) int host_base;\n"
  "int probe(int x) { return host_add(host_base, x) + (int)strlen(\"ab\"); }\n";
#define BIND(T, n) T n = (T)GetProcAddress(h, #n); if (!n) return 3
int main(void) {
  HMODULE h = LoadLibraryA("tcc\\libtcc.dll");
  if (!h) return 2;
  BIND(new_f, tcc_new); BIND(str_v, tcc_set_lib_path); BIND(str_v, tcc_set_options);
  BIND(str_f, tcc_add_include_path); BIND(int_f, tcc_set_output_type);
  BIND(sym_f, tcc_add_symbol); BIND(str_f, tcc_compile_string);
  BIND(rel_f, tcc_relocate); BIND(get_f, tcc_get_symbol);
  void *s = tcc_new();
  tcc_set_lib_path(s, "tcc");
  tcc_set_options(s, "-w -nostdinc");
  tcc_add_include_path(s, "tcc\\include");
  tcc_set_output_type(s, 1); /* memory */
  tcc_add_symbol(s, "host_add", (const void *)host_add);
  tcc_add_symbol(s, "host_base", &host_base);
  if (tcc_compile_string(s, code) < 0 || tcc_relocate(s, (void *)1) < 0) return 4;
  int (*probe)(int) = (int (*)(int))tcc_get_symbol(s, "probe");
  int r = probe ? probe(0) : -1;
  printf("tcc-win check: probe() = %d\n", r);
  return r == 42 ? 0 : 5;
}
EOF
  x86_64-w64-mingw32-gcc-posix -static -O1 -o check.exe check.c
  # Throwaway prefix; skipping mono/gecko keeps wineboot short.
  export WINEPREFIX="$PWD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
  wineboot -i
  wine check.exe
  wineserver -k || true
}

# cJSON is compiled by the project for each target, so only the sources are kept.
build_cjson() {
  fetch_source cjson
  cp src/cJSON.c src/cJSON.h "$1/"
}

# xxHash is used header-only (XXH_INLINE_ALL).
build_xxhash() {
  fetch_source xxhash
  mkdir -p "$1/include"
  cp src/xxhash.h "$1/include/"
}

# FFmpeg's ATRAC3, ATRAC3plus and H.264 decoders as Windows DLLs (Debian's 5.1:
# avcodec-59.dll, avutil-57.dll), with the headers whose struct layouts the
# loader compiles against. Lean on purpose: three decoders and one parser.
build_ffmpeg_win() {
  local out=$1
  fetch_source ffmpeg
  compgen -G 'ffmpeg_5.1*.orig.tar.*' >/dev/null || { echo "deps: expected FFmpeg 5.1"; exit 1; }
  (cd src && ./configure --prefix="$PWD/../inst" --enable-cross-compile --cross-prefix=x86_64-w64-mingw32- \
    --arch=x86_64 --target-os=mingw32 --disable-everything --disable-programs --disable-doc \
    --enable-shared --disable-static --enable-decoder=atrac3,atrac3p,h264 --enable-parser=h264 \
    --disable-avformat --disable-swscale --disable-swresample --disable-avfilter --disable-avdevice \
    --disable-network --disable-x86asm --disable-debug &&
    make -j3 && make install)
  mkdir -p "$out/bin"
  cp inst/bin/avcodec-59.dll inst/bin/avutil-57.dll "$out/bin/"
  cp -a inst/include "$out/include"
}
# rcheevos, the achievements runtime the achievements client drives. Bookworm's
# tarball is not served by the mirror, so trixie's source package is fetched
# through a private apt configuration (apt checks its checksum against the
# signed index). Only the runtime's sources are kept; each build compiles them
# with Lua off.
build_rcheevos() {
  local out=$1 apt_dir=$PWD/apt src=rcheevos-11.6.0
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: trixie' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' >"$apt_dir/parts/trixie.sources"
  local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1)
  apt-get -q "${opts[@]}" update
  apt-get -q "${opts[@]}" source --download-only --tar-only rcheevos=11.6.0-1
  tar xf rcheevos_11.6.0.orig.tar.*
  mkdir -p "$out/include" "$out/src/rcheevos" "$out/src/rhash"
  cp "$src"/include/*.h "$out/include/"
  cp "$src"/src/rcheevos/*.c "$src"/src/rcheevos/*.h "$out/src/rcheevos/"
  cp "$src"/src/rc_compat.c "$src"/src/rc_compat.h "$src"/src/rc_util.c "$src"/src/rc_version.h "$out/src/"
  cp "$src"/src/rhash/md5.c "$src"/src/rhash/md5.h "$out/src/rhash/"
  cp "$src"/LICENSE "$out/"
  check_rcheevos "$out"
}

# A valid trigger activates (0), garbage is refused (RC_INVALID_MEMORY_OPERAND).
check_rcheevos() {
  printf '%s\n' '#include <stdio.h>' '#include "rc_runtime.h"' 'int main(void) {' \
    '  rc_runtime_t rt; rc_runtime_init(&rt);' \
    '  int ok = rc_runtime_activate_achievement(&rt, 1, "0xH0010=5", NULL, 0);' \
    '  int bad = rc_runtime_activate_achievement(&rt, 2, "garbage", NULL, 0);' \
    '  rc_runtime_destroy(&rt); printf("rcheevos check: %d %d\n", ok, bad);' \
    '  return ok == 0 && bad == -2 ? 0 : 1; }' >check.c
  gcc -std=c11 -DRC_DISABLE_LUA -I"$1/include" -o check check.c "$1"/src/rcheevos/*.c "$1"/src/rc_compat.c \
    "$1"/src/rc_util.c "$1"/src/rhash/md5.c -lm
  ./check
}

# --- main sequence ----------------------------------------------------------------

ensure_packages
if ! mkdir -p "$HM_DEPS/src" 2>/dev/null; then
  "${SUDO[@]}" install -d -o "$(id -u)" -g "$(id -g)" "$HM_DEPS" "$HM_DEPS/src"
fi
exec 9>"$HM_DEPS/.lock"
flock 9 # concurrent callers wait instead of building over each other

ensure_dep tcc-win build_tcc_win check_tcc_win
ensure_dep cjson build_cjson
ensure_dep xxhash build_xxhash
ensure_dep ffmpeg-win build_ffmpeg_win
ensure_dep rcheevos build_rcheevos check_rcheevos
# GoogleTest ships as sources that the CMake build adds itself.
[[ -f /usr/src/googletest/CMakeLists.txt ]] || { echo "deps: googletest sources missing" >&2; exit 1; }

echo "deps: ready in $HM_DEPS"
