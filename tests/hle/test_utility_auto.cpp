// The on-screen keyboard fed from the AUTO_TEXT list instead of the text entry.
#include <cstdlib>
#include <string>

#include "hle/utility.h"
#include "hle_test_util.h"

namespace {

// Sets AUTO_TEXT during static initialization, so the list is in place before any test here runs.
const bool g_ready = [] {
#ifdef _WIN32
  _putenv_s("AUTO_TEXT", "alpha|beta");
#else
  setenv("AUTO_TEXT", "alpha|beta", 1);
#endif
  use_fake_guest_memory();
  return true;
}();

constexpr u32 kInitial = 0x08B20100, kOut = 0x08B20200;

std::u16string get16(u32 addr) {
  std::u16string s;
  while (u16 u = guest_read16(addr + static_cast<u32>(2 * s.size()))) s.push_back(u);
  return s;
}

// Each InitStart takes the next entry, and "" once the list is used up. Status goes from 1 to 3
// without Update, and the dialog result is always 0. The field result is 2 for a non-empty entry
// and 0 for "", which equals the empty initial text.
TEST(OskAutoText, EntriesTakenInTurnAllAccepted) {
  guest_write32(kRecA + 52, kRecB);
  guest_write16(kInitial, 0);
  guest_write32(kRecB + 32, kInitial);
  guest_write32(kRecB + 36, 17);
  guest_write32(kRecB + 40, kOut);
  guest_write32(kRecB + 48, 0);
  const std::u16string expected[] = {u"alpha", u"beta", u""};
  for (const std::u16string& text : expected) {
    guest_write16(kOut, 0x7777);
    guest_write32(kRecA + 28, 0xEEEE);
    hle("sceUtilityOskInitStart", {kRecA});
    EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 1u);
    EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 3u);
    EXPECT_EQ(get16(kOut), text);
    EXPECT_EQ(guest_read32(kRecA + 28), 0u);
    EXPECT_EQ(guest_read32(kRecB + 44), text.empty() ? 0u : 2u);
    hle("sceUtilityOskShutdownStart", {});
  }
}

}  // namespace
