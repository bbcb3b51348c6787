/* Shared by the test plug-ins and the test that loads them. */
#ifndef TEST_PLUGIN_H
#define TEST_PLUGIN_H

#include <stdint.h>

#include "hmmod.h"

/* The guest function the plug-ins hook (the test registers a module there). */
#define TEST_HOOK_ADDR 0x08820000u

typedef struct TestPluginState {
  const PluginApi* api;
  int32_t hook_calls;
  int32_t hook_result;        /* what the hook answers */
  int32_t hook_calls_original; /* the hook runs call_original first */
  int32_t toggle_on;
  uint32_t marks;
  uint32_t last_mark;
} TestPluginState;

typedef TestPluginState* (*TestStateFn)(void);

#endif
