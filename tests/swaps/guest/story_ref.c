/* The story calendar's day of year and date filling written as plain C for
   the handheld, placed at the story module's own offsets (the PLACE list in
   tests/swaps/tests.cmake): the originals that verify mode compares the
   replacements with. Written from the calendar's rules, apart from the
   replacements. A third function is the day of year with one deliberate
   change (May taken as 30 days), to show that verify mode reports it.
   FillDate has no result and leaves v0 as its caller had it (verify mode
   compares v0 too): a small wrapper keeps v0 around the C body. */
#include "../../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libstory");

/* time, month, day, tick, calendar month, hour, minute, weekday, days left */
enum { TIME, MONTH, DAY, TICK, CALENDAR_MONTH, HOUR, MINUTE, WEEKDAY, DAYS_LEFT };

static const int month_days[8] = {31, 30, 31, 31, 30, 31, 30, 31};
static const int changed_days[8] = {30, 30, 31, 31, 30, 31, 30, 31};

int main(void) { return 0; }

static int days_before(const int *lengths, int month) {
  int sum = 0;
  for (int m = 1; m < month && m <= 8; m++) sum += lengths[m - 1];
  return sum;
}

__attribute__((noinline)) int story_day_of_year(const int *date) {
  return date[DAY] + days_before(month_days, date[MONTH]);
}

__attribute__((noinline)) int story_day_of_year_changed(const int *date) {
  return date[DAY] + days_before(changed_days, date[MONTH]);
}

__attribute__((noinline, used)) void fill_date_body(int *date) {
  static const int minutes[4] = {45, 0, 15, 30};
  static const int weekdays[7] = {1, 2, 3, 4, 5, 6, 0};
  const int r = (date[TIME] - 1) % 73;
  const int tick = r + 1;
  const int ticks = date[TIME] - tick;
  int days = ticks > 0 ? ticks / 73 : ticks;
  int month = 0;
  while (month < 8 && days >= month_days[month]) days -= month_days[month++];
  if (month == 8) { /* past December every month is 31 days */
    month += days / 31;
    days %= 31;
  }
  date[MONTH] = month + 1;
  date[DAY] = days + 1;
  date[TICK] = tick;
  date[CALENDAR_MONTH] = month < 8 ? month + 5 : 31;
  date[HOUR] = (r * 15 + 345) / 60;
  date[MINUTE] = tick > 0 || (r & 3) == 0 ? minutes[r & 3] : 0;
  const int day_of_year = date[DAY] + days_before(month_days, date[MONTH]);
  const int w = (day_of_year - 1) % 7;
  date[WEEKDAY] = w >= 0 ? weekdays[w] : 1;
  date[DAYS_LEFT] = day_of_year > 93 ? 0 : 93 - day_of_year;
}

__asm__(".section .text.story_fill_date,\"ax\",@progbits\n"
        ".globl story_fill_date\n"
        "story_fill_date:\n"
        "  addiu $sp, $sp, -16\n"
        "  sw $ra, 12($sp)\n"
        "  sw $s0, 8($sp)\n"
        "  move $s0, $v0\n"
        "  jal fill_date_body\n"
        "  move $v0, $s0\n"
        "  lw $s0, 8($sp)\n"
        "  lw $ra, 12($sp)\n"
        "  addiu $sp, $sp, 16\n"
        "  jr $ra\n"
        ".previous\n");
