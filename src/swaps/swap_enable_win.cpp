// The start-up step that enables the swaps for the compiled game modules.
#include <cstdlib>

#include "runtime/host_helpers.h"
#include "runtime/jit.h"
#include "swaps/swap.h"

void swaps_enable() {
  const SwapSettings settings = swap_settings_from(getenv("HM_DECOMP"), getenv("HM_DECOMP_SKIP"),
                                                   getenv("HM_DECOMP_VERIFY"), getenv("HM_DECOMP_VERIFY_ONLY"));
  int count = 0;
  const ModuleDesc* modules = jit_modules(&count);
  swaps_enable_with(settings, game_id(), modules, count, swap_registry());
}
