// The calendar's replacements against plain C versions of the same functions,
// translated and placed at the story module's offsets in a module named
// "libstory": with verify on, a table of dates gives no MISMATCH line, and a
// reference with one deliberate change gives its MISMATCH line.
#include <gtest/gtest.h>

#include "guest/guest_runtime.h"
#include "runtime/guest_memory.h"
#include "support/guest_memory_fixture.h"
#include "support/swap_kit.h"
#include "swaps/swap.h"

namespace {

using kit::Kit;
using Lines = std::vector<std::string>;

const std::string kGame = HM_TESTDATA_DIR "/guest/story_game";
constexpr u32 kBase = 0x08A00000;
constexpr u32 kFillDate = 0x8144, kDayOfYear = 0x8598, kDayOfYearChanged = 0x8700;
constexpr u32 kDate = 0x09000000;

const SwapRecord& product(const char* name) {
  for (const SwapRecord& r : swap_registry())
    if (std::string(name) == r.name) return r;
  static const SwapRecord none{};
  ADD_FAILURE() << name << " is not registered";
  return none;
}

void put_date(s32 time, s32 month, s32 day) {
  const s32 words[9] = {time, month, day, -7, -7, -7, -7, -7, -7};
  for (u32 i = 0; i < 9; ++i) guest_write32(kDate + 4 * i, static_cast<u32>(words[i]));
}

Lines mismatches(const kit::Result& r) {
  Lines out;
  for (const std::string& line : r.decomp)
    if (line.find("MISMATCH") != std::string::npos) out.push_back(line);
  return out;
}

class StoryGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RuntimeGame& game = runtime_game(kGame);
    place_runtime_game(game);
    k.add_loaded(&runtime_module(game, "libstory"));
    k.load();
    g_swap_first_calls.clear();
    Kit::Enable e;
    e.verify = true;
    const SwapRecord& day_of_year = product("libstory.DayOfYear");
    e.extra = {{"libstory.DayOfYearChanged", "libstory", kDayOfYearChanged, day_of_year.native, 1, nullptr}};
    enabled = k.enable(e);
  }
  Kit k;
  Lines enabled;
};

TEST_F(StoryGuest, VerifyFindsNoDifferenceOverATableOfDates) {
  ASSERT_FALSE(enabled.empty());
  int wrong = 0;
  std::vector<s32> times = {0, 1, 2, 72, 73, 74, 2264, 6717, 17885, 17886, 17960, 40000, -1, -100, -73};
  for (s32 t = 3; t < 18200; t += 37) times.push_back(t);
  for (s32 t : times) {
    put_date(t, 0, 0);
    for (const std::string& line : mismatches(k.call(kBase + kFillDate, {kDate})))
      if (++wrong <= 10) ADD_FAILURE() << "time " << t << ": " << line;
  }
  for (s32 month = -1; month <= 12; ++month)
    for (s32 day : {-5, 0, 1, 17, 31, 40}) {
      put_date(0, month, day);
      for (const std::string& line : mismatches(k.call(kBase + kDayOfYear, {kDate})))
        if (++wrong <= 10) ADD_FAILURE() << month << "/" << day << ": " << line;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(StoryGuest, AChangedReferenceIsReported) {
  put_date(0, 1, 9);  // May: the changed reference counts one day less before June only
  EXPECT_EQ(mismatches(k.call(kBase + kDayOfYearChanged, {kDate})), Lines{});
  put_date(0, 3, 9);
  const kit::Result r = k.call(kBase + kDayOfYearChanged, {kDate});
  EXPECT_EQ(mismatches(r), (Lines{"[decomp] MISMATCH libstory.DayOfYearChanged: swap=00000046 original=00000045 "
                                  "(a0=09000000 a1=00000000 a2=00000000 a3=00000000)"}));
  EXPECT_EQ(r.v0, 0x45u);  // the game goes on with the original's result
}

}  // namespace
