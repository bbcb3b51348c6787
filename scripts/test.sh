#!/usr/bin/env bash
# Builds everything (the Windows program and tests, and the native sanitizer
# build of the portable modules) and runs all tests in one test run.
set -euo pipefail
. "$(dirname "$0")/utf8_locale.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export HM_DEPS=${HM_DEPS:-/var/cache/hallowmere-deps}
build=${HM_BUILD:-$root/build}
jobs=$(nproc)

cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build/win" -j "$jobs"
cmake -S "$root" -B "$build/native" -G Ninja -DHM_NATIVE=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/native-clang.cmake" >/dev/null
cmake --build "$build/native" -j "$jobs"

. "$root/scripts/wine_env.sh"
hm_wine_start
# One test run over both builds, so its summary is the last line printed.
printf 'subdirs("win" "native")\n' > "$build/CTestTestfile.cmake"
cd "$build"
ctest --output-on-failure --timeout 900 -j "$jobs"
