// The kernel's virtual clock as the small services read it. The kernel owns it;
// until the kernel lands, runtime/service_stubs.cpp holds a stand-in.
#pragma once

#include <cstdint>

// Microseconds of virtual time since start; read by virtual_time_us.
extern uint64_t g_now_us;
// The virtual clock, without advancing it.
uint64_t virtual_time_us();
