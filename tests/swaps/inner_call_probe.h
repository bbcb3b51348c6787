// Counts the calls that reach a module offset through the hook path. A
// replacement that calls another registered one through its module offset is
// seen here; a direct C++ call to the same code is not, though in a chained
// fake game both run the same replacement. Placed, as a plug-in's hook is,
// after load and before the replacements are enabled; it declines each call,
// so the replacement still runs. The kit takes it away with its other hooks.
#pragma once

#include "runtime/hooks.h"

namespace swaptest {

class InnerCallProbe {
 public:
  explicit InnerCallProbe(u32 addr) {
    count_ = 0;
    hook_add_native(addr, note, nullptr);
  }
  int calls() const { return count_; }

 private:
  static bool note(CpuContext*) {
    ++count_;
    return false;
  }
  static inline int count_ = 0;
};

}  // namespace swaptest
