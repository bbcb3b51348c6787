#include "runtime/service_stubs.h"

#include <chrono>
#include <cstdio>

#include "host/ctl_channel.h"





// --- window, settings and frame statistics ---




void tex_usage_marks(u32) {}



