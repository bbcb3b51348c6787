#include "runtime/coro.h"

#include <cstdlib>

uint64_t coro_stack_size_from(const char* env_value) {
  if (!env_value) return 0x400000;
  long long kb = strtoll(env_value, nullptr, 10);
  if (kb < 256) kb = 256;
  // Far beyond any reservation that could succeed, and no overflow below.
  if (kb > (1LL << 40)) kb = 1LL << 40;
  return static_cast<uint64_t>(kb) * 1024;
}

uint64_t coro_stack_size() {
  static const uint64_t size = coro_stack_size_from(getenv("HM_STACK_KB"));
  return size;
}
