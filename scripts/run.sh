#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export HM_DEPS=${HM_DEPS:-/var/cache/hallowmere-deps}
build=${HM_BUILD:-$root/build}
cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build/win" -j "$(nproc)" --target program_folder

. "$root/scripts/wine_env.sh"
hm_wine_start
wine "$build/win/dist/HallowmereVantor.exe" "$@"
