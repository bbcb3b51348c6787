// The story calendar: every date of the story against an oracle that steps
// day by day, the documented examples, the setters' odd cases, ranges, the
// first break, the change of day and the holiday table.
#include <algorithm>
#include <array>
#include <ostream>

#include "story_game.h"

namespace {

using namespace storytest;

// The eight words after the time word, at date + 4 to date + 0x20. The setters' field offsets 0x10
// to 0x20 are calendar_month to days_left.
struct Fields {
  s32 month, day, tick, calendar_month, hour, minute, weekday, days_left;
  bool operator==(const Fields&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << "month " << f.month << " day " << f.day << " tick " << f.tick << " calendar " << f.calendar_month
            << " " << f.hour << ":" << f.minute << " weekday " << f.weekday << " left " << f.days_left;
}

Fields read_fields(u32 date) {
  Fields f;
  s32* words[] = {&f.month, &f.day, &f.tick, &f.calendar_month, &f.hour, &f.minute, &f.weekday, &f.days_left};
  for (u32 i = 0; i < 8; ++i) *words[i] = guest_read_s32(date + 4 + 4 * i);
  return f;
}

// The oracle: the clock of a tick, and the date reached by stepping day by day
// from story day 1 (May 1st, weekday 1) through the month lengths; after the
// eighth month every month has 31 days.
Fields oracle(s32 time) {
  // A day has 73 ticks, 15 minutes apart, from 5:45. Time t is day (t - 1) / 73 and tick (t - 1) %
  // 73 + 1, so time 74 is day 2, tick 1, 5:45, and time 73 is day 1, tick 73, 23:45. Time 0 does
  // not follow this formula and is returned as it stands.
  if (time == 0) return {1, 1, 0, 5, 5, 0, 1, 92};  // the documented value of time 0
  const s32 lengths[] = {31, 30, 31, 31, 30, 31, 30, 31};
  const s32 tick = (time - 1) % 73 + 1, days = (time - 1) / 73;
  s32 month = 1, day = 1, weekday = 1, day_of_year = 1;
  for (s32 i = 0; i < days; ++i) {
    const s32 length = month <= 8 ? lengths[month - 1] : 31;
    if (++day > length) day = 1, ++month;
    // The weekday starts at 1 and wraps mod 7, so it equals the day of year mod 7.
    weekday = (weekday + 1) % 7;
    ++day_of_year;
  }
  const s32 minutes = 5 * 60 + 45 + 15 * (tick - 1);
  // Months past the eighth get calendar month 31, and days_left is 93 minus the day of year,
  // floored at 0. For example, time 2264 = 1 + 73 × 31 is day 32: month 2 day 1, calendar month 6,
  // weekday 32 mod 7 = 4, and 61 days left.
  return {month, day, tick, month <= 8 ? month + 4 : 31, minutes / 60, minutes % 60, weekday,
          std::max(0, 93 - day_of_year)};
}

TEST(StoryCalendar, FillDateAgreesWithTheOracleOverTheWholeStory) {
  StoryGame g;
  g.load();
  const u32 date = g.k.heap(64);
  SwapCtx ctx = g.ctx();
  const SwapNative fill = story_record("libstory.FillDate").native;
  int wrong = 0;
  // Time 17960 is day of year 247 (month 9 day 2), so the sweep crosses every month boundary and
  // the switch to 31-day months.
  for (s32 time = 0; time <= 17960; ++time) {
    // Month, day and tick are primed with -9 so that a word the native leaves unwritten cannot
    // pass.
    put_date(date, time, -9, -9, -9);
    g.k.cpu.gpr[R_A0] = date;
    fill(&ctx);
    // Only the first five mismatches are reported, but wrong keeps counting, so the final check
    // still fails.
    if (read_fields(date) != oracle(time) && ++wrong <= 5)
      ADD_FAILURE() << "time " << time << ": " << read_fields(date) << ", expected " << oracle(time);
    // The time word itself must come back unchanged.
    if (guest_read_s32(date) != time && ++wrong <= 5) ADD_FAILURE() << "time " << time << " was rewritten";
  }
  EXPECT_EQ(wrong, 0);
}

TEST(StoryCalendar, FillDateExamples) {
  struct Case {
    s32 time;
    Fields want;
  };
  // Time 6717 is day 93 (month 4 day 1), the first with 0 days left. Time 17885 is the last tick
  // of month 8, and 17886 the first tick of month 9, where the calendar month becomes 31.
  const Case cases[] = {
      {0, {1, 1, 0, 5, 5, 0, 1, 92}},      {1, {1, 1, 1, 5, 5, 45, 1, 92}},
      {2, {1, 1, 2, 5, 6, 0, 1, 92}},      {73, {1, 1, 73, 5, 23, 45, 1, 92}},
      {74, {1, 2, 1, 5, 5, 45, 2, 91}},    {2264, {2, 1, 1, 6, 5, 45, 4, 61}},
      {6717, {4, 1, 1, 8, 5, 45, 2, 0}},   {6790, {4, 2, 1, 8, 5, 45, 3, 0}},
      {17885, {8, 31, 73, 12, 23, 45, 0, 0}}, {17886, {9, 1, 1, 31, 5, 45, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    StoryGame g;
    g.load();
    const u32 date = g.k.heap(64);
    put_date(date, c.time, 0, 0, 0);
    const kit::Result r = g.check("libstory.FillDate", {date});
    EXPECT_EQ(read_fields(date), c.want);
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
    // FillDate calls no import.
    EXPECT_TRUE(g.k.calls.empty());
  }
}

// Ticks far outside a story (negative, huge) are computed without a fault.
TEST(StoryCalendar, FillDateTakesAnyTime) {
  StoryGame g;
  g.load();
  const u32 date = g.k.heap(64);
  // Both ends of the s32 range are included. Only the time word is checked here; the derived words
  // may hold anything.
  for (s32 time : {-1, -73, -74, static_cast<s32>(0x80000000u), 0x7FFFFFFF, 1000000}) {
    put_date(date, time, 0, 0, 0);
    g.run("libstory.FillDate", {date});
    EXPECT_EQ(guest_read_s32(date), time);
  }
  put_date(date, -100, 0, 0, 0);  // r = -28: tick -27, the day count stays -73
  g.run("libstory.FillDate", {date});
  // hour (-28 x 15 + 345) / 60 = -1 toward zero; minute 45 as (-28) AND 3 is 0.
  EXPECT_EQ(read_fields(date), (Fields{1, -72, -27, 5, -1, 45, 1, 93 + 72}));
}

// a2 is passed because, for months or ticks outside the setter's cases, the caller's a2 is what
// lands in the field. field is the only word the setter may write, and want is its expected value.
struct SetterCase {
  const char* name;
  s32 month, day, tick;
  u32 a2;
  u32 field;  // offset in the date
  s32 want;
};

TEST(StoryCalendar, SettersWriteTheirFieldOnly) {
  // Calendar month is month + 4 for months 1 to 8 (1 gives 5, 8 gives 12). Hour and minute follow
  // FillDate's clock: tick 4 is 6:30 and tick 5 is 6:45. Weekday is the day of year mod 7: month 2
  // day 1 is day 32, and 32 mod 7 = 4. Days left is 93 minus the day of year: month 0 counts the
  // day alone, so day 50 gives 43.
  const SetterCase cases[] = {
      {"libstory.SetCalendarMonth", 1, 5, 1, 0x77, 0x10, 5},
      {"libstory.SetCalendarMonth", 8, 5, 1, 0x77, 0x10, 12},
      {"libstory.SetCalendarMonth", 0, 5, 1, 0x77, 0x10, 0x77},  // the caller's a2, as the game's code leaves it
      {"libstory.SetCalendarMonth", 9, 5, 1, 0xABCDEF01, 0x10, static_cast<s32>(0xABCDEF01)},
      {"libstory.SetHour", 1, 1, 1, 0, 0x14, 5},
      {"libstory.SetHour", 1, 1, 73, 0, 0x14, 23},
      {"libstory.SetHour", 1, 1, 0, 0, 0x14, 5},
      {"libstory.SetMinute", 1, 1, 2, 0x77, 0x18, 0},
      {"libstory.SetMinute", 1, 1, 5, 0x77, 0x18, 45},
      {"libstory.SetMinute", 1, 1, 4, 0x77, 0x18, 30},
      {"libstory.SetMinute", 1, 1, 0, 0x77, 0x18, 0x77},  // (0 - 1) AND 3 = 3: the caller's a2
      {"libstory.SetMinute", 1, 1, -3, 0x77, 0x18, 45},   // (-3 - 1) AND 3 = 0
      {"libstory.SetMinute", 1, 1, -1, 0x66, 0x18, 0x66},
      {"libstory.SetWeekday", 1, 1, 1, 0, 0x1C, 1},
      {"libstory.SetWeekday", 2, 1, 1, 0, 0x1C, 4},
      {"libstory.SetWeekday", 1, 7, 1, 0, 0x1C, 0},
      {"libstory.SetWeekday", 1, 0, 1, 0, 0x1C, 1},  // day of year 0: (0 - 1) mod 7 = -1
      {"libstory.SetDaysLeft", 1, 1, 1, 0, 0x20, 92},
      {"libstory.SetDaysLeft", 4, 1, 1, 0, 0x20, 0},
      {"libstory.SetDaysLeft", 12, 1, 1, 0, 0x20, 0},  // a month past the table adds all eight
      {"libstory.SetDaysLeft", 0, 50, 1, 0, 0x20, 43},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " month " + std::to_string(c.month) + " tick " + std::to_string(c.tick));
    StoryGame g;
    g.load();
    const u32 date = g.k.heap(64);
    put_date(date, 99, c.month, c.day, c.tick);
    // Every derived word gets a pattern, so any write outside field shows up.
    for (u32 o = 0x10; o < 0x24; o += 4) guest_write32(date + o, 0x5A5A5A5A);
    const kit::Result r = g.check(c.name, {date, 0x1111, c.a2});
    EXPECT_EQ(guest_read_s32(date + c.field), c.want);
    for (u32 o = 0x10; o < 0x24; o += 4) {
      if (o != c.field) {
        EXPECT_EQ(guest_read32(date + o), 0x5A5A5A5Au);
      }
    }
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
    // 36 bytes: the time word and the eight derived words.
    EXPECT_EQ(collected(g, c.name, {date}), (Ranges{{date, 36}}));
  }
}

TEST(StoryCalendar, DayOfYearAndTheCurrentDatesFields) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  const u32 other = g.k.heap(64);
  // Months below 2 count the day alone, so month 0 or -4 with day 9 gives 9. Each later month adds
  // the lengths of the months before it, capped at all eight (245 days), so months 9 and 40 with
  // day 1 both give 246.
  const std::pair<std::pair<s32, s32>, s32> days[] = {
      {{1, 1}, 1}, {{0, 9}, 9}, {{-4, 9}, 9}, {{2, 1}, 32}, {{8, 31}, 245}, {{9, 1}, 246}, {{40, 1}, 246}};
  for (const auto& [md, want] : days) {
    put_date(other, 0, md.first, md.second, 0);
    EXPECT_EQ(static_cast<s32>(g.run("libstory.DayOfYear", {other}).v0), want);
  }
  put_date(w.date, 3000, 3, 12, 40);
  // Month 3 day 12 is 31 + 30 + 12 = 73. The Current calls read the date that bind_world attached
  // to the module's globals.
  EXPECT_EQ(g.run("libstory.CurrentDayOfYear").v0, 31u + 30 + 12);
  EXPECT_EQ(g.run("libstory.CurrentTick").v0, 40u);
  EXPECT_EQ(g.run("libstory.CurrentMonth").v0, 3u);
  EXPECT_EQ(g.run("libstory.CurrentDay").v0, 12u);
}

TEST(StoryCalendar, TodayInRange) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  struct Case {
    std::vector<u32> range;
    u32 want;
  };
  for (s32 month = 1; month <= 8; ++month)
    for (s32 day : {1, 15, 31}) {
      put_date(w.date, 0, month, day, 1);
      EXPECT_EQ(g.run("libstory.TodayInRange", {0, 0, 0, 0}).v0, 1u);  // no range: always
      EXPECT_EQ(g.run("libstory.TodayInRange", {6, 1, 5, 1}).v0, 0u);  // ends before it starts: never
    }
  put_date(w.date, 0, 3, 10, 1);
  // Ranges are (start month, start day, end month, end day), with both ends inclusive. On 3/10, a
  // range 3/10 to 3/10 matches, while one starting 3/11 or ending 3/9 does not.
  const Case cases[] = {
      {{2, 1, 3, 10}, 1}, {{3, 10, 4, 1}, 1}, {{3, 11, 4, 1}, 0}, {{1, 1, 3, 9}, 0},
      {{0, 0, 0, 1}, 0},  {{3, 10, 3, 10}, 1}, {{0, 5, 9, 0}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(g.run("libstory.TodayInRange", c.range).v0, c.want);
}

TEST(StoryCalendar, TheFirstBreak) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  struct Case {
    s32 month, day;
    u32 outside, after;
  };
  // OutsideFirstBreak is 0 only from 1/24 through 2/23, and AfterFirstBreak is 1 from 2/24 on.
  // Month 0 counts as outside but not after.
  const Case cases[] = {{1, 1, 1, 0},  {1, 23, 1, 0}, {1, 24, 0, 0}, {1, 31, 0, 0}, {2, 1, 0, 0},
                        {2, 23, 0, 0}, {2, 24, 1, 1}, {3, 1, 1, 1},  {8, 31, 1, 1}, {0, 5, 1, 0}};
  for (const Case& c : cases) {
    put_date(w.date, 0, c.month, c.day, 1);
    EXPECT_EQ(g.run("libstory.OutsideFirstBreak").v0, c.outside) << c.month << "/" << c.day;
    EXPECT_EQ(g.run("libstory.AfterFirstBreak").v0, c.after) << c.month << "/" << c.day;
  }
}

TEST(StoryCalendar, DayChangedOncePerNewDay) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  guest_write32(w.last_day, 0);
  put_date(w.date, 1, 1, 1, 1);
  // last_day starts at 0 and the date's day is 1, so the day has changed. r.changed shows one byte
  // because the word only went from 0 to 1, while the collector below reports the whole word.
  kit::Result r = g.check("libstory.DayChanged");
  EXPECT_EQ(r.v0, 1u);
  EXPECT_EQ(r.changed, (Ranges{{w.last_day, 1}}));
  EXPECT_EQ(guest_read32(w.last_day), 1u);
  EXPECT_EQ(g.run("libstory.DayChanged").v0, 0u);  // the same day
  put_date(w.date, 75, 1, 2, 2);
  // Time 75 is day 2, so the check fires once more, and last_day becomes 2.
  EXPECT_EQ(g.run("libstory.DayChanged").v0, 1u);
  EXPECT_EQ(g.run("libstory.DayChanged").v0, 0u);
  EXPECT_EQ(guest_read32(w.last_day), 2u);
  EXPECT_EQ(collected(g, "libstory.DayChanged", {}), (Ranges{{w.last_day, 4}}));
}

// A holiday table in the module's image.
void put_holidays(const StoryGame& g, const std::vector<std::array<s32, 3>>& rows) {
  // Rows of 16 bytes from module offset 0x191E0: month, day, value, and a fourth word filled with
  // 0xDEAD.
  u32 at = g.mod(0x191E0);
  for (const auto& row : rows) {
    for (u32 i = 0; i < 3; ++i) guest_write32(at + 4 * i, static_cast<u32>(row[i]));
    guest_write32(at + 12, 0xDEAD);
    at += 16;
  }
}
// Rows are tried in order, and a row matches when its month matches and its day matches or is 0.
// So 3/1 hits {3, 1, 13} before the {3, 0, 14} row that takes any other day of month 3.
const std::vector<std::array<s32, 3>> kHolidays = {{1, 5, 10}, {1, 0, 11}, {2, 24, 12}, {3, 1, 13}, {3, 0, 14},
                                                    {9, 0, 15}, {0, 0, 0}};

TEST(StoryCalendar, HolidayValuesFromTheTable) {
  for (u32 base : kStoryBases) {
    StoryGame g(base);
    g.load();
    const StoryWorld w = bind_world(g);
    put_holidays(g, kHolidays);
    const u32 date = g.k.heap(64);
    const std::pair<std::pair<s32, s32>, u32> cases[] = {
        {{1, 5}, 10}, {{1, 6}, 11}, {{2, 24}, 12}, {{3, 1}, 13}, {{3, 2}, 14}, {{9, 3}, 15}};
    for (const auto& [md, want] : cases) {
      put_date(date, 0, md.first, md.second, 1);
      EXPECT_EQ(g.run("libstory.HolidayValue", {date}).v0, want);
    }
    // n days after the current date, on a host-side date: guest memory stays.
    put_date(w.date, 1 + 73 * 4, 1, 5, 1);  // May 5th, tick 1
    for (u32 o = 0x10; o < 0x24; o += 4) guest_write32(w.date + o, 0x5A5A5A5A);
    const std::pair<u32, u32> after[] = {{0, 10}, {1, 11}, {50, 12}, {57, 13}, {58, 14}, {0xFFFFFFFF, 11}};
    for (const auto& [n, want] : after) {
      const kit::Result r = g.run("libstory.HolidayValueAfter", {n});
      EXPECT_EQ(r.v0, want) << n;
      EXPECT_TRUE(r.changed.empty());
    }
    EXPECT_EQ(guest_read32(w.date + 0x10), 0x5A5A5A5Au);
  }
}

// The walk stops where the module's image ends, or where guest memory ends.
TEST(StoryCalendar, AHolidayTableWithoutAMatchEndsAtTheBound) {
  {
    // The image ends 8 bytes into the fourth row, so only three whole rows are walked. The fourth
    // row's {4, 0} is never reached, and 4/1 finds nothing.
    StoryGame g(story_module_load_address, 0x191E0 + 3 * 16 + 8);  // three whole rows in the image
    g.load();
    put_holidays(g, {{1, 1, 10}, {1, 2, 11}, {1, 3, 12}, {4, 0, 99}});
    const u32 date = g.k.heap(64);
    put_date(date, 0, 4, 1, 1);
    const kit::Result r = g.run("libstory.HolidayValue", {date});
    EXPECT_EQ(r.v0, 0u);
    // A miss returns 0 and leaves one diagnostic line naming the month and day.
    EXPECT_EQ(r.decomp, Lines{"[decomp] libstory: tabela de feriados sem linha para o mes 4 dia 1, valor 0"});
    put_date(date, 0, 1, 3, 1);
    EXPECT_EQ(g.run("libstory.HolidayValue", {date}).v0, 12u);  // the last row in the image still counts
  }
  {
    // The module is placed so that the table starts 32 bytes before 0x0A000000. After two rows the
    // walk reaches the end of main memory and stops, returning 0 with one diagnostic line.
    const u32 base = 0x0A000000 - 0x191E0 - 2 * 16;  // two rows before the end of main memory
    StoryGame g(base, 0x400000);
    g.load();
    put_holidays(g, {{1, 1, 10}, {1, 2, 11}});
    const u32 date = g.k.heap(64);
    put_date(date, 0, 5, 5, 1);
    const kit::Result r = g.run("libstory.HolidayValue", {date});
    EXPECT_EQ(r.v0, 0u);
    EXPECT_EQ(r.decomp.size(), 1u);
  }
}

}  // namespace
