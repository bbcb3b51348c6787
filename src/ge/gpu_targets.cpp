#include "ge/gpu_targets.h"

// No GPU renderer exists yet: nothing is ever drawn on the GPU, so there is no
// target to read back or free.
bool gpu_on = false;

void gpu_targets_clear() {}
