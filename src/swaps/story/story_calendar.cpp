// The story's calendar: a StoryDate's fields derived from its tick count,
// weekdays, the days left before day 93, holidays, date ranges, the change of
// day and where the date stands relative to the first break.
//
// Guest values are arbitrary s32: sums wrap at 32 bits and divisions
// truncate toward zero (time 0 gives tick 0, hour 5, minute 0).
#include <algorithm>
#include <cstdio>

#include "swaps/story/story_data.h"

namespace {

constexpr s32 kWeekdays[7] = {1, 2, 3, 4, 5, 6, 0};  // by (day of year - 1) mod 7
constexpr s32 kMinutes[4] = {45, 0, 15, 30};         // by (tick - 1) AND 3
constexpr s32 kDaysBeforeDeadline = 93;
constexpr s32 kFirstBreakDay = 23;  // the break runs from month 1 day 24 to month 2 day 23

// A StoryDate's nine fields on the host side.
struct Date {
  s32 time, month, day, tick, calendar_month, hour, minute, weekday, days_left;
};
static_assert(sizeof(Date) == StoryDate::size);

s32 read_field(u32 date, u32 field) { return guest_read_s32(date + field); }
void write_field(u32 date, u32 field, s32 v) { guest_write32(date + field, static_cast<u32>(v)); }

// day plus the lengths of the months before month, never more than the eight.
s32 day_of_year(s32 month, s32 day) {
  s32 sum = day;
  for (s32 m = 1; m < month && m <= kStoryMonths; ++m) sum = guest_add(sum, kStoryMonthLengths[m - 1]);
  return sum;
}
s32 date_day_of_year(u32 date) { return day_of_year(read_field(date, StoryDate::month), read_field(date, StoryDate::day)); }

s32 weekday_of(s32 day_of_year) {
  const s32 i = guest_rem(guest_sub(day_of_year, 1), 7);
  return i >= 0 ? kWeekdays[i] : 1;
}
s32 days_left_of(s32 day_of_year) {
  const s32 left = guest_sub(kDaysBeforeDeadline, day_of_year);
  return left < 0 ? 0 : left;
}
s32 hour_of(s32 tick_index) { return guest_div(guest_add(guest_mul(tick_index, 15), 345), 60); }

// Every field but time from time.
void story_fill_date(Date& d) {
  const s32 r = guest_rem(guest_sub(d.time, 1), kStoryTicksPerDay);
  d.tick = r + 1;
  const s32 ticks = guest_sub(d.time, d.tick);
  s32 days = ticks > 0 ? ticks / kStoryTicksPerDay : ticks;
  s32 i = 0, length = 0;
  while (true) {
    if (i < kStoryMonths) {
      length = kStoryMonthLengths[i];
    } else {  // past the table every month keeps the last length: skip whole months at once
      const s32 months = days / length;
      i += months;
      days -= months * length;
    }
    if (days < length) break;
    days -= length;
    ++i;
  }
  d.month = i + 1;
  d.day = days + 1;
  d.calendar_month = i < kStoryMonths ? i + 5 : length;
  d.hour = hour_of(r);
  d.minute = d.tick > 0 || (r & 3) == 0 ? kMinutes[r & 3] : 0;
  const s32 doy = day_of_year(d.month, d.day);
  d.weekday = weekday_of(doy);
  d.days_left = days_left_of(doy);
}

// The first StoryHoliday row with the month and the day (or day 0). The table
// has no count: a walk that meets the end of the module's image, or of the
// memory it lies in, answers 0.
s32 story_holiday_lookup(const SwapCtx* ctx, s32 month, s32 day) {
  const u32 first = story_addr<StoryHolidays>(ctx);
  const u32 memsz = ctx->module->memsz;
  const u32 image_left = memsz > StoryHolidays::offset ? memsz - StoryHolidays::offset : 0;
  const u32 bytes = std::min(guest_room(first), image_left);
  for (u32 at = 0; bytes - at >= StoryHolidays::entry && at < bytes; at += StoryHolidays::entry) {
    const u32 row = first + at;
    const s32 row_day = guest_read_s32(row + StoryHolidays::day);
    if (guest_read_s32(row + StoryHolidays::month) == month && (row_day == day || row_day == 0))
      return guest_read_s32(row + StoryHolidays::value);
  }
  fprintf(stderr, "[decomp] libstory: tabela de feriados sem linha para o mes %d dia %d, valor 0\n", month, day);
  return 0;
}

u32 current_date(const SwapCtx* ctx) { return story_word(ctx, story_date); }
s32 current_field(const SwapCtx* ctx, u32 field) { return read_field(current_date(ctx), field); }

// --- replacements ---

void story_day_of_year(SwapCtx* ctx) { swap_ret(ctx, date_day_of_year(swap_arg(ctx, 0))); }

void story_current_day_of_year(SwapCtx* ctx) { swap_ret(ctx, date_day_of_year(current_date(ctx))); }

// Months outside 1..8 take the caller's a2 unchanged, as the game's function does.
void story_set_calendar_month(SwapCtx* ctx) {
  const u32 date = swap_arg(ctx, 0), a2 = swap_arg(ctx, 2);
  const s32 month = read_field(date, StoryDate::month);
  const bool in_table = static_cast<u32>(guest_sub(month, 1)) < static_cast<u32>(kStoryMonths);
  write_field(date, StoryDate::calendar_month, in_table ? month + 4 : static_cast<s32>(a2));
}

void story_set_hour(SwapCtx* ctx) {
  const u32 date = swap_arg(ctx, 0);
  write_field(date, StoryDate::hour, hour_of(guest_sub(read_field(date, StoryDate::tick), 1)));
}

// A tick of 0 or less whose quarter is not the first takes the caller's a2, as the game's does.
void story_set_minute(SwapCtx* ctx) {
  const u32 date = swap_arg(ctx, 0), a2 = swap_arg(ctx, 2);
  const s32 tick = read_field(date, StoryDate::tick);
  const s32 quarter = guest_sub(tick, 1) & 3;
  write_field(date, StoryDate::minute, tick > 0 || quarter == 0 ? kMinutes[quarter] : static_cast<s32>(a2));
}

void story_set_weekday(SwapCtx* ctx) {
  const u32 date = swap_arg(ctx, 0);
  write_field(date, StoryDate::weekday, weekday_of(date_day_of_year(date)));
}

void story_set_days_left(SwapCtx* ctx) {
  const u32 date = swap_arg(ctx, 0);
  write_field(date, StoryDate::days_left, days_left_of(date_day_of_year(date)));
}

void story_fill_date_native(SwapCtx* ctx) {
  const u32 date = swap_arg(ctx, 0);
  Date d{};
  d.time = read_field(date, StoryDate::time);
  story_fill_date(d);
  const s32 fields[] = {d.month, d.day, d.tick, d.calendar_month, d.hour, d.minute, d.weekday, d.days_left};
  for (u32 i = 0; i < std::size(fields); ++i) write_field(date, StoryDate::month + 4 * i, fields[i]);
}

void story_date_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0), StoryDate::size); }

void story_holiday_value(SwapCtx* ctx) {
  const u32 date = swap_arg(ctx, 0);
  swap_ret(ctx, story_holiday_lookup(ctx, read_field(date, StoryDate::month), read_field(date, StoryDate::day)));
}

// The date n days on is made on the host: guest memory stays as it is.
void story_holiday_value_after(SwapCtx* ctx) {
  const s32 days = static_cast<s32>(swap_arg(ctx, 0));
  Date d{};
  d.time = guest_add(current_field(ctx, StoryDate::time), guest_mul(kStoryTicksPerDay, days));
  d.month = current_field(ctx, StoryDate::month);
  d.day = current_field(ctx, StoryDate::day);
  d.tick = current_field(ctx, StoryDate::tick);
  story_fill_date(d);
  swap_ret(ctx, story_holiday_lookup(ctx, d.month, d.day));
}

// No range (all four 0) means always.
void story_today_in_range(SwapCtx* ctx) {
  const s32 from_month = swap_arg(ctx, 0), from_day = swap_arg(ctx, 1);
  const s32 to_month = swap_arg(ctx, 2), to_day = swap_arg(ctx, 3);
  if ((from_month | from_day | to_month | to_day) == 0) return swap_ret(ctx, 1);
  auto key = [](s32 month, s32 day) { return guest_add(guest_mul(month, 100), day); };
  const s32 today = key(current_field(ctx, StoryDate::month), current_field(ctx, StoryDate::day));
  swap_ret(ctx, key(from_month, from_day) <= today && key(to_month, to_day) >= today ? 1 : 0);
}

void story_day_changed(SwapCtx* ctx) {
  const s32 today = date_day_of_year(current_date(ctx));
  const u32 last = story_word(ctx, story_last_day);
  if (guest_read_s32(last) == today) return swap_ret(ctx, 0);
  guest_write32(last, static_cast<u32>(today));
  swap_ret(ctx, 1);
}
void story_day_changed_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(story_word(ctx, story_last_day), 4); }

template <u32 Field>
void story_current_field(SwapCtx* ctx) {
  swap_ret(ctx, current_field(ctx, Field));
}

void story_outside_first_break(SwapCtx* ctx) {
  const s32 month = current_field(ctx, StoryDate::month), day = current_field(ctx, StoryDate::day);
  if (month == 1) return swap_ret(ctx, day <= kFirstBreakDay ? 1 : 0);
  if (month == 2) return swap_ret(ctx, day > kFirstBreakDay ? 1 : 0);
  swap_ret(ctx, 1);
}

void story_after_first_break(SwapCtx* ctx) {
  const s32 month = current_field(ctx, StoryDate::month), day = current_field(ctx, StoryDate::day);
  if (month == 2 && day > kFirstBreakDay) return swap_ret(ctx, 1);
  swap_ret(ctx, month > 2 ? 1 : 0);
}

void swaps_init_story_b() {
  story_register("libstory.DayOfYear", 0x8598, story_day_of_year, 1);
  story_register("libstory.CurrentDayOfYear", 0x7F88, story_current_day_of_year, 1);
  story_register("libstory.SetCalendarMonth", 0x826C, story_set_calendar_month, 0, story_date_writes);
  story_register("libstory.SetHour", 0x8358, story_set_hour, 0, story_date_writes);
  story_register("libstory.SetMinute", 0x83A0, story_set_minute, 0, story_date_writes);
  story_register("libstory.SetWeekday", 0x83F0, story_set_weekday, 0, story_date_writes);
  story_register("libstory.SetDaysLeft", 0x848C, story_set_days_left, 0, story_date_writes);
  story_register("libstory.FillDate", 0x8144, story_fill_date_native, 0, story_date_writes);
  story_register("libstory.HolidayValue", 0x84C8, story_holiday_value, 1);
  story_register("libstory.HolidayValueAfter", 0x75B8, story_holiday_value_after, 1);
  story_register("libstory.TodayInRange", 0x7F94, story_today_in_range, 1);
  story_register("libstory.DayChanged", 0x807C, story_day_changed, 0, story_day_changed_writes);
  story_register("libstory.CurrentTick", 0x7548, story_current_field<StoryDate::tick>, 1);
  story_register("libstory.CurrentMonth", 0x7558, story_current_field<StoryDate::month>, 1);
  story_register("libstory.CurrentDay", 0x7578, story_current_field<StoryDate::day>, 1);
  story_register("libstory.OutsideFirstBreak", 0x765C, story_outside_first_break, 1);
  story_register("libstory.AfterFirstBreak", 0x76B4, story_after_first_break, 1);
}
HM_STARTUP(swaps_init_story_b);

}  // namespace
