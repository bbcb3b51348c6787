#include <windows.h>

#include <cstdio>

#include "runtime/service_stubs.h"


void ach_start() {}
