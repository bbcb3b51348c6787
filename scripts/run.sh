#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine. Without arguments it
# installs the bundled demo disc with the program, translates it natively and
# plays it in its window (on the X display when DISPLAY is set, else on a
# virtual one); with arguments they go to the program as they are.
set -euo pipefail
. "$(dirname "$0")/utf8_locale.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export HM_DEPS=${HM_DEPS:-/var/cache/hallowmere-deps}
build=${HM_BUILD:-$root/build}
cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build/win" -j "$(nproc)" --target program_folder demo_disc

. "$root/scripts/wine_env.sh"
hm_wine_start keep-display
dist="$build/win/dist"
if (($#)); then
  wine "$dist/HallowmereVantor.exe" "$@"
  exit $?
fi
wine "$dist/HallowmereVantor.exe" --install "$(winepath -w "$build/win/demo/demo.iso")"
"$root/scripts/translate.sh" "$dist" QXEZ-72940 "$dist/jogo_QXEZ72940"
wine "$dist/HallowmereVantor.exe" --data jogo_QXEZ72940
