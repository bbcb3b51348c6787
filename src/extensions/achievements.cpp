/*
 * Turns progress in the main save, and the opening of chosen movie files, into achievement events.
 * Everything is gated by g.on, which ach_start sets only for the supported serial. ach_scan_save
 * reads fixed little-endian offsets from each save written or loaded and sends an event for every
 * threshold reached. ach_on_movie_open matches the opened file's first sector against movie
 * sectors resolved on first use. Deferred movies wait in g.pending until a later written save
 * shows more wins than the last scanned one, so their outcome depends on the order of save and
 * movie calls.
 */
#include "extensions/achievements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hle/extension_hooks.h"
#include "host/top_layer_hooks.h"
#include "runtime/dispatch.h"
#include "runtime/host_helpers.h"
#include "vl_achievements.h"

#ifdef _WIN32
#include "disc/disc.h"
// On Windows, movies are located through the disc layer; elsewhere the pointer is null,
// movie_sector returns 0 and no movie ever matches.
AchDiscLookup g_ach_disc_lookup = disc_lookup;
#else
AchDiscLookup g_ach_disc_lookup = nullptr;
#endif

namespace {

struct Movie {
  const char* name;
  const char* event;
  bool deferred;  // sent with the next save that shows more wins
};
// sectors[] runs parallel to this table, and resolve_movies overrides entries 0 and 2 by position,
// so the order matters.
constexpr Movie kMovies[] = {
    {"HM3_staffroll_a", "credits", false},
    {"HM3_staffroll2_a", "credits_2", false},
    {"morvath_finish", "morvath_win", true},
    {"veilslate_final", "fate_slate_win", true},
};
constexpr size_t kMovieCount = sizeof kMovies / sizeof kMovies[0];

// Only the first count values are used; send_reached sends one event for each value the counter
// has reached.
struct Thresholds {
  const char* prefix;
  uint32_t values[5];
  size_t count;
};
constexpr Thresholds kWins = {"wins", {1, 10, 50, 100, 250}, 5};
constexpr Thresholds kStreak = {"streak", {5, 10, 20}, 3};
constexpr Thresholds kCards = {"cards", {100, 500, 1000, 2000}, 4};
constexpr Thresholds kDp = {"dp", {100000, 500000}, 2};
constexpr Thresholds kLevel = {"level", {10, 20, 30, 40, 50}, 5};

// The main save's fields (byte offsets, little-endian).
constexpr size_t kLevelAt = 65012, kDpAt = 65024, kWinsAt = 69392, kStreakAt = 69408;
constexpr size_t kCardsAt = 72617, kCardStride = 4, kCardCount = 3627;
// A win count above this marks the buffer as not being the main save.
constexpr uint32_t kWinsMax = 100000;
// last_wins holds this until a save has been scanned; until then a deferred movie is not recorded.
constexpr uint32_t kNoSave = 0xFFFFFFFF;

// pending names an event from kMovies that waits for a save with more wins; pending_wins is the
// win count at the moment it was set.
struct State {
  bool on = false;
  bool movies_resolved = false;
  uint32_t sectors[kMovieCount] = {};
  const char* pending = nullptr;
  uint32_t pending_wins = 0;
  uint32_t last_wins = kNoSave;
};
State g;

uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Sends every reached threshold on each scan, not only newly crossed ones: 60 wins sends wins_1,
// wins_10 and wins_50 every time.
void send_reached(const Thresholds& t, uint32_t counter) {
  for (size_t i = 0; i < t.count; i++) {
    if (counter < t.values[i]) continue;
    char name[48];
    snprintf(name, sizeof name, "%s_%u", t.prefix, t.values[i]);
    ach_event(name);
  }
}

// Counts nonzero first bytes of the 4-byte slots; the last slot read ends at 87121, below
// kAchMainSaveMin, which the caller checks first.
uint32_t owned_cards(const uint8_t* data) {
  uint32_t n = 0;
  for (size_t k = 0; k < kCardCount; k++) n += data[kCardsAt + kCardStride * k] != 0;
  return n;
}

// Returns 0 when no lookup is set or the path is not found, and 0 is then treated as no movie.
uint32_t movie_sector(const std::string& name) {
  uint32_t sector = 0, size = 0;
  bool is_dir = false;
  const std::string path = "PSP_GAME/USRDIR/movie/" + name + ".pmf";
  if (!g_ach_disc_lookup || g_ach_disc_lookup(path, &sector, &size, &is_dir) != 0) return 0;
  return sector;
}

// Runs once, on the first movie open; a lookup that fails then is not tried again.
void resolve_movies() {
  g.movies_resolved = true;
  for (size_t i = 0; i < kMovieCount; i++) g.sectors[i] = movie_sector(kMovies[i].name);
  // Testers fire the first staff roll or the first deferred event with any movie.
  if (const char* v = getenv("HM_ACH_TEST_MOVIE")) g.sectors[0] = movie_sector(v);
  if (const char* v = getenv("HM_ACH_TEST_MORVATH")) g.sectors[2] = movie_sector(v);
}

}  // namespace

// g.on is set whether or not ach_connect succeeds; the result is only reported.
void ach_start() {
  if (game_id() != kSupportedSerial) return;
  g.on = true;
  ach_set_game("hallowmere-3-vantor", "0.8.7");
  const bool connected = ach_connect("", nullptr, nullptr);
  // Without the companion launcher a start stays silent.
  if (getenv("VL_SESSION"))
    fprintf(stderr, "[ach] VantorLauncher: %s\n", connected ? "conectado (Vantor Achievements)" : "canal nao abriu");
}

void ach_on_frame() {
  if (g.on) ach_frame();
}

void ach_scan_save(const uint8_t* data, size_t size, int loaded) {
  // Checking the size first keeps every fixed offset read below in range.
  if (!g.on || !data || size < kAchMainSaveMin) return;
  if (loaded) ach_save_loaded();
  const uint32_t wins = read_u32(data + kWinsAt), streak = read_u32(data + kStreakAt);
  // A streak larger than total wins, or an implausible win count, marks some other save, and
  // nothing is sent.
  if (wins > kWinsMax || wins < streak) return;  // not a plausible main save
  const uint32_t dp = read_u32(data + kDpAt), level = read_u32(data + kLevelAt), cards = owned_cards(data);
  send_reached(kWins, wins);
  send_reached(kStreak, streak);
  send_reached(kCards, cards);
  send_reached(kDp, dp);
  // Thresholds are compared against level + 1, so a stored 9 reaches level_10; a stored 99 or more
  // sends nothing.
  if (level < 99) send_reached(kLevel, level + 1);
  // Only a written save settles a pending movie. The event fires if wins rose since the movie
  // played, for example pending_wins 41 and a save with 42; either way the pending entry is
  // cleared.
  if (g.pending && !loaded) {
    if (g.pending_wins < wins) ach_event(g.pending);
    g.pending = nullptr;
  }
  // Presence is refreshed only when wins change, and last_wins doubles as the baseline for
  // deferred movies.
  if (wins != g.last_wins) {
    char text[64];
    snprintf(text, sizeof text, "%u wins, %u cards", wins, cards);
    ach_presence(text);
    g.last_wins = wins;
  }
}

// A sector of 0 never matches, so movies that could not be found are skipped.
void ach_on_movie_open(uint32_t first_sector) {
  if (!g.on) return;
  if (!g.movies_resolved) resolve_movies();
  for (size_t i = 0; i < kMovieCount; i++) {
    if (g.sectors[i] == 0 || g.sectors[i] != first_sector) continue;
    fprintf(stderr, "[ach] filme %s -> evento %s\n", kMovies[i].name, kMovies[i].event);
    if (!kMovies[i].deferred) {
      ach_event(kMovies[i].event);
    } else if (g.last_wins != kNoSave) {
      g.pending = kMovies[i].event;
      g.pending_wins = g.last_wins;
    }
  }
}

void ach_mark_casual(const char* reason) {
  if (g.on) ach_casual(reason);
}

// movies_resolved is cleared too, so the next movie open looks the movies up again.
void ach_events_reset() { g = State{}; }

// The achievements watch the save data, the movies the game opens, every
// frame step and the frame loop's casual-play marks.
static void watch_the_game() {
  // Each handler checks g.on itself, so none of them acts before ach_start.
  g_on_save_data = ach_scan_save;
  g_on_disc_file_open = ach_on_movie_open;
  g_extension_hooks.achievements_frame = ach_on_frame;
  g_extension_hooks.casual_play = ach_mark_casual;
}
HM_STARTUP(watch_the_game);
