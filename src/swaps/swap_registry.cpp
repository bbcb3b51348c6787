#include "swaps/swap.h"

namespace {
// Created on first use: start-up functions of any file may run first.
std::vector<SwapRecord>& registry() {
  static std::vector<SwapRecord> records;
  return records;
}
}  // namespace

void swap_register(const SwapRecord& record) { registry().push_back(record); }

const std::vector<SwapRecord>& swap_registry() { return registry(); }
