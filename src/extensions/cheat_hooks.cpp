// The full cheats set's hooks into the sibling disc's code: DP multiplier,
// card-copy limits, the opponent's-cards panel and unlock everything. All
// guest access goes through the plug-in table; addresses and layouts are the
// sibling game's own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "extensions/achievements.h"
#include "extensions/cheats.h"
#include "host/input.h"

// Any code may set this flag; unlock_triggers clears it on the next per-frame hook and runs the
// unlock if a save is loaded.
bool g_cheat_unlock_request = false;

namespace {

// Registers.
constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8, kT1 = 9, kK0 = 26, kK1 = 27, kRa = 31;

// Hooked functions.
constexpr uint32_t kPerFrame = 0x08833FC4, kDpAward = 0x08F08534, kDrawNumber = 0x08F0D7F4,
                   kDeckCheck = 0x0884A7F0, kCopyLimitA = 0x0883E43C, kCopyLimitB = 0x0884B8FC,
                   kDeckLimit = 0x0883DEAC, kOwnedCheck = 0x08EFD43C, kCopyCount = 0x08F0E0AC;
// Guest functions called.
constexpr uint32_t kGetDp = 0x0883D908, kAddDp = 0x0883D938, kCollectionEntry = 0x0883DE3C,
                   kRecipeExists = 0x0884A5A4, kCardName = 0x0884B46C, kCardData = 0x0884B4F8;
// Guest data.
constexpr uint32_t kComputerSide0 = 0x09F77888, kComputerSide1 = 0x09F7788C, kPlayers = 0x09F79CEC,
                   kPlayerSize = 0xFAC, kResultRecord = 0x09A151A4, kSaveMarker = 0x08A65418,
                   kSaveLoaded = 0x00010002, kPacks = 0x08A6E40D, kDuelists = 0x08A654A4,
                   kRecipes = 0x08A65FC2, kStory = 0x08A6EC04;
// in_main accepts ranges inside [kMainMemStart, kMainMemEnd]; read_card accepts card data only
// from kUserMemStart upward.
constexpr uint32_t kMainMemStart = 0x08000000, kMainMemEnd = 0x0A000000;
constexpr uint32_t kUserMemStart = 0x08800000;

// The DP popup stays up this many frames after the last shortcut press.
constexpr uint64_t kPopupFrames = 150;
// Upper bound for DP totals and for the multiplied values.
constexpr int64_t kDpMax = 999999999;

// An atk or def of -1 means unknown and is printed as "?".
struct CardInfo {
  std::wstring name;
  uint32_t kind = 0, attribute = 0, level = 0, subtype = 0;
  int atk = -1, def = -1;
};

// held keeps the previous frame's buttons so new presses can be found. cards caches card data by
// id until a reset. in_deck_check is true only while the original deck check runs.
struct HookState {
  bool in_deck_check = false;
  uint32_t held = 0;
  uint64_t popup_until = 0;
  bool unlock_start_done = false, unlock_env_done = false;
  std::map<uint32_t, CardInfo> cards;
};
HookState g;

// Every guest access goes through g_cheats_api, which must be set before any hook runs.
const PluginApi& api() { return *g_cheats_api; }

uint32_t reg(HmGuestContext* c, uint32_t i) { return api().get_reg(c, i); }
void set_reg(HmGuestContext* c, uint32_t i, uint32_t v) { api().set_reg(c, i, v); }

// A guest range of n bytes inside main memory (addresses the game hands us).
bool in_main(uint32_t address, uint32_t n) { return address >= kMainMemStart && address <= kMainMemEnd - n; }

template <typename T>
T peek(uint32_t address) {
  // Copies sizeof(T) bytes through memcpy, so the guest address needs no host alignment.
  T v;
  memcpy(&v, api().guest_ptr(address), sizeof v);
  return v;
}

template <typename T>
void poke(uint32_t address, T v) {
  memcpy(api().guest_ptr(address), &v, sizeof v);
}

bool between(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

bool save_loaded() { return peek<uint32_t>(kSaveMarker) == kSaveLoaded; }

// Clamps to ±kDpMax, so the int32 cast always receives a value in range.
int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, -kDpMax, kDpMax)); }

int32_t guest_dp(HmGuestContext* cpu) { return int32_t(call_guest_saved(cpu, kGetDp, 0)); }

// The pointers refer into lines, which outlives the popup call.
void popup(const wchar_t* title, std::vector<std::wstring> lines, const wchar_t* hint) {
  std::vector<const wchar_t*> ptrs;
  for (const std::wstring& l : lines) ptrs.push_back(l.c_str());
  api().popup(title, ptrs.data(), int32_t(ptrs.size()), hint);
}

template <typename... Args>
std::wstring format(size_t max, const wchar_t* fmt, Args... args) {
  // buf starts zero-filled, so the returned string ends at the first NUL.
  std::vector<wchar_t> buf(max);
  swprintf(buf.data(), max, fmt, args...);
  return buf.data();
}

// --- the DP shortcut ---

void dp_shortcut() {
  // Reacts only to Up or Down newly pressed while L and R are held, so holding Up steps once. The
  // multiplier stays within 1..10 (10 plus Up stays 10), only a change is written to the INI, and
  // any such press reopens the popup.
  const uint32_t held = api().buttons();
  const uint32_t pressed = held & ~g.held;
  g.held = held;
  if ((held & kBtnL) && (held & kBtnR) && (pressed & (kBtnUp | kBtnDown))) {
    const int32_t m = std::clamp(g_cheat_dp_multiplier + ((pressed & kBtnUp) ? 1 : -1), 1, 10);
    if (m != g_cheat_dp_multiplier) {
      g_cheat_dp_multiplier = m;
      cheats_write_ini();
      api().log("multiplicador de DP = %dx", m);
    }
    g.popup_until = api().frame() + kPopupFrames;
  }
  // While the window lasts, the popup is drawn again on every frame.
  if (api().frame() >= g.popup_until) return;
  const int32_t m = g_cheat_dp_multiplier;
  popup(L"DP multiplier",
        {m == 1 ? std::wstring(L"DP earned in duels: 1x (default)") : format(64, L"DP earned in duels: %dx", m),
         format(16, L"=%d/%d", m, 10)},
        L"L + R + Up / Down adjusts");
}

// --- the opponent's cards ---

CardInfo read_card(HmGuestContext* cpu, uint32_t id) {
  // Takes up to 48 UTF-16 units of the name, checking each against main memory and turning line
  // breaks into spaces; a missing name becomes "#id". Stats come from the first two data words,
  // where a field of all ones means unknown and other values are multiplied by 10.
  CardInfo c;
  const uint32_t name = call_guest_saved(cpu, kCardName, id);
  for (uint32_t i = 0; name != 0 && i < 48 && in_main(name + 2 * i, 2); i++) {
    const uint16_t u = peek<uint16_t>(name + 2 * i);
    if (u == 0) break;
    c.name.push_back(u == '\n' || u == '\r' ? L' ' : wchar_t(u));
  }
  if (c.name.empty()) c.name = format(16, L"#%u", id);
  const uint32_t data = call_guest_saved(cpu, kCardData, id);
  if (data >= kUserMemStart && data <= kMainMemEnd - 8) {
    const uint32_t w0 = peek<uint32_t>(data), w1 = peek<uint32_t>(data + 4);
    const uint32_t atk = (w0 >> 13) & 0x1FF, def = (w0 >> 22) & 0x1FF;
    c.atk = atk == 0x1FF ? -1 : int(atk * 10);
    c.def = def == 0x1FF ? -1 : int(def * 10);
    c.kind = w1 & 15;
    c.attribute = (w1 >> 4) & 15;
    c.level = (w1 >> 8) & 15;
    c.subtype = (w1 >> 12) & 7;
  }
  return c;
}

const CardInfo& card_info(HmGuestContext* cpu, uint32_t id) {
  // Each card is read from the guest once until a reset; the returned reference stays valid
  // because std::map nodes never move.
  auto it = g.cards.find(id);
  if (it == g.cards.end()) it = g.cards.emplace(id, read_card(cpu, id)).first;
  return it->second;
}

std::wstring figure(int v) { return v < 0 ? std::wstring(L"?") : format(8, L"%d", v); }

// A line is '@', a two-character code (ss for spells, tt for traps, otherwise letters from kind
// and attribute, with 'e' and '-' when out of range), an optional {tag}, the name, then fields
// separated by tabs.
std::wstring card_line(HmGuestContext* cpu, uint32_t id, const wchar_t* tag) {
  static const wchar_t* const kSubtypes[] = {L"", L"Counter ", L"Field ", L"Equip ", L"Continuous ",
                                             L"Quick-Play ", L"Ritual ", L""};
  const CardInfo& c = card_info(cpu, id);
  const bool spell = c.kind == 13 || c.attribute == 8;
  const bool trap = !spell && (c.kind == 14 || c.attribute == 9);
  std::wstring line = L"@";
  if (spell) line += L"ss";
  else if (trap) line += L"tt";
  else {
    line += c.kind <= 9 ? L"neffrreeek"[c.kind] : L'e';
    line += c.attribute <= 7 ? L"-ldwfevg"[c.attribute] : L'-';
  }
  if (tag) line += std::wstring(L"{") + tag + L"}";
  line += c.name;
  // subtype has 3 bits, so it always indexes within the eight entries of kSubtypes.
  if (spell || trap) return line + L"\t" + kSubtypes[c.subtype] + (spell ? L"Spell" : L"Trap");
  const std::wstring atk = figure(c.atk), def = figure(c.def);
  return line + format(64, L"\t*%d\tATK|%ls\tDEF|%ls", int(c.level), atk.c_str(), def.c_str());
}

// The low 13 bits of the halfword; callers treat 0 as no card.
uint32_t card_id(uint32_t address) { return peek<uint16_t>(address) & 0x1FFF; }

void show_panels(HmGuestContext* cpu) {
  const int32_t lp0 = peek<int32_t>(kPlayers), lp1 = peek<int32_t>(kPlayers + kPlayerSize);
  // The panels appear only with the option on, the duel module loaded and at least one side above
  // 0 LP.
  if (!g_cheat_show_opponent_cards || !api().module_loaded("libduel_eng") || (lp0 <= 0 && lp1 <= 0)) return;
  const bool c0 = peek<uint32_t>(kComputerSide0) == 1, c1 = peek<uint32_t>(kComputerSide1) == 1;
  const int32_t corner = g_cheat_panel_corner;
  if (!c0 && c1) cheats_opponent_panel(cpu, 1, corner, L"Opponent");
  else if (c0 && c1) {
    cheats_opponent_panel(cpu, 0, corner & ~1, L"CPU 1");
    cheats_opponent_panel(cpu, 1, corner | 1, L"CPU 2");
  } else if (c0 && !c1) cheats_opponent_panel(cpu, 0, corner, L"Opponent");
}

// --- unlock everything ---

void unlock_triggers(HmGuestContext* cpu) {
  // HM_CHEAT_UNLOCK=n fires once after frame n, using 600 when n is 1 or below; it never fires
  // when n is 0 or not a number.
  if (const char* v = getenv("HM_CHEAT_UNLOCK"); v && !g.unlock_env_done) {
    const int n = atoi(v);
    const uint64_t after = n <= 1 ? 600 : uint64_t(n);
    if (n != 0 && save_loaded() && api().frame() > after) {
      g.unlock_env_done = true;
      g_cheat_unlock_request = true;
    }
  }
  // The start option fires once, as soon as a save is loaded.
  if (g_cheat_unlock_on_start && !g.unlock_start_done && save_loaded()) {
    g.unlock_start_done = true;
    g_cheat_unlock_request = true;
  }
  if (!g_cheat_unlock_request) return;
  // The flag is cleared before acting, so one request runs the unlock at most once; without a
  // loaded save it only logs.
  g_cheat_unlock_request = false;
  if (save_loaded()) cheats_unlock_everything(cpu);
  else api().log("Unlock everything: no save is loaded yet");
}

// For each id the game maps to an entry in main memory, this clears bit 1 and sets bit 2 of the
// first byte. It then raises the copy count in the low 7 bits of the second byte to at least 3,
// keeping bit 7. The count includes entries that were already full.
int unlock_cards(HmGuestContext* cpu) {
  int n = 0;
  for (uint32_t id = 1; id <= 8191; id++) {
    const uint32_t entry = call_guest_saved(cpu, kCollectionEntry, id);
    if (entry == 0 || !in_main(entry, 2)) continue;
    poke<uint8_t>(entry, uint8_t((peek<uint8_t>(entry) & 0xF9) | 4));
    const uint8_t copies = peek<uint8_t>(entry + 1);
    if ((copies & 0x7F) < 3) poke<uint8_t>(entry + 1, uint8_t((copies & 0x80) | 3));
    n++;
  }
  return n;
}

int unlock_packs() {
  int n = 0;
  // There are 48 records, 42 bytes apart; only a record with both low bits clear gets bit 1 set
  // and is counted.
  for (uint32_t i = 0; i < 48; i++) {
    const uint32_t at = kPacks + 42 * i;
    const uint8_t b = peek<uint8_t>(at);
    if ((b & 3) != 0) continue;
    poke<uint8_t>(at, uint8_t(b | 2));
    n++;
  }
  return n;
}

int unlock_duelists() {
  int n = 0;
  // Records 2..151 lie 18 bytes apart from kDuelists. Each record with decks gets 3, the deck
  // count and all six slots written, with unused slots left at 0.
  for (uint32_t i = 2; i <= 151; i++) {
    uint16_t decks[6] = {};
    const int count = cheats_duelist_decks(i, decks);
    if (count == 0) continue;
    const uint32_t at = kDuelists + 18 * (i - 2);
    poke<uint16_t>(at, 3);
    poke<uint16_t>(at + 2, uint16_t(count));
    for (int k = 0; k < 6; k++) poke<uint16_t>(at + 4 + 2 * uint32_t(k), decks[k]);
    n++;
  }
  return n;
}

int unlock_recipes(HmGuestContext* cpu) {
  int n = 0;
  // One halfword per recipe. Those with bit 0 already set, or that the game reports as missing,
  // are skipped; the rest get bit 0, cheats_recipe_value in bits 1-8, and keep bits 9-15.
  for (uint32_t id = 1; id <= 350; id++) {
    const uint32_t at = kRecipes + 2 * (id - 1);
    const uint16_t e = peek<uint16_t>(at);
    if ((e & 1) || call_guest_saved(cpu, kRecipeExists, id) == 0) continue;
    poke<uint16_t>(at, uint16_t((e & 0xFE00) | 1 | (cheats_recipe_value(id) << 1)));
    n++;
  }
  return n;
}

}  // namespace

// Saves registers 1-31, passes argument in a0, runs the guest function, then restores every
// register except k0 and k1, so the hooked code resumes with its own values; v0 is taken before
// the restore.
uint32_t call_guest_saved(HmGuestContext* cpu, uint32_t address, uint32_t argument) {
  uint32_t saved[32] = {};
  for (uint32_t i = 1; i < 32; i++) saved[i] = reg(cpu, i);
  set_reg(cpu, kA0, argument);
  api().call(cpu, address);
  const uint32_t v0 = reg(cpu, kV0);
  for (uint32_t i = 1; i < 32; i++)
    if (i != kK0 && i != kK1) set_reg(cpu, i, saved[i]);
  return v0;
}

// Ids below 229 come in groups of six: ids 1 to 6 give 2 and id 7 gives 3. Ids 240..341 give id -
// 199, ids 55, 109, 229 and 230 have fixed values, and any other id gives 0.
uint32_t cheats_recipe_value(uint32_t id) {
  if (id == 229 || id == 230) return 85;
  if (id == 55) return 11;
  if (id == 109) return 24;
  if (id < 229) return (id - 1) / 6 + 2;
  if (id >= 240 && id <= 341) return id - 199;
  return 0;
}

// Records 2..39 take up to six consecutive ids starting at 6*(record-2)+1, picked by the mask
// bits; record 11 with mask 62 gets ids 56..60. Record 40 gets 55, and records 41..142 except 85
// get record + 199 unless that id is in kNoDeck.
int cheats_duelist_decks(uint32_t record, uint16_t decks[6]) {
  static const uint8_t kMasks[38] = {63, 63, 63, 63, 63, 63, 63, 63, 3, 62, 1, 1, 1, 1, 7, 3, 3, 1, 0,
                                     3,  3,  1,  1,  1,  1,  1,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  static const uint16_t kNoDeck[] = {246, 247, 248, 288, 289, 290, 291, 292, 293, 294, 295, 297, 298,
                                     299, 300, 307, 321, 323, 327, 329, 331, 332, 333, 334};
  int n = 0;
  if (record >= 2 && record <= 39) {
    for (uint32_t k = 0; k < 6; k++)
      if (kMasks[record - 2] & (1u << k)) decks[n++] = uint16_t(6 * (record - 2) + 1 + k);
  } else if (record == 40) {
    decks[n++] = 55;
  } else if (record >= 41 && record <= 142 && record != 85) {
    const uint16_t id = uint16_t(record + 199);
    if (std::find(std::begin(kNoDeck), std::end(kNoDeck), id) == std::end(kNoDeck)) decks[n++] = id;
  }
  return n;
}

void cheats_opponent_panel(HmGuestContext* cpu, uint32_t side, int32_t corner, const wchar_t* label) {
  const uint32_t base = kPlayers + kPlayerSize * side;
  const std::wstring title = format(64, L"@e%ls\tLP %d", label, peek<int32_t>(base));
  std::vector<std::wstring> lines;
  // At most 12 hand slots are read, and ids of 0 are skipped, while the header shows the clamped
  // count.
  const uint32_t hand = std::min<uint32_t>(peek<uint32_t>(base + 0x0C), 12);
  lines.push_back(format(32, L"#Hand\t%u", hand));
  for (uint32_t i = 0; i < hand; i++)
    if (const uint32_t id = card_id(base + 0x120 + 4 * i)) lines.push_back(card_line(cpu, id, nullptr));
  static const wchar_t* const kZones[] = {L"M1", L"M2", L"M3", L"M4", L"M5", L"S1", L"S2", L"S3", L"S4", L"S5"};
  std::vector<std::wstring> face_down;
  // Ten zones lie 20 bytes apart, five M then five S; a card is listed when bit 7 of the zone's
  // byte 16 is clear.
  for (uint32_t z = 0; z < 10; z++) {
    const uint32_t zone = base + 0x30 + 20 * z;
    const uint32_t id = card_id(zone);
    if (id != 0 && !(peek<uint8_t>(zone + 16) & 0x80)) face_down.push_back(card_line(cpu, id, kZones[z]));
  }
  lines.push_back(format(32, L"#Face-down\t%u", unsigned(face_down.size())));
  lines.insert(lines.end(), face_down.begin(), face_down.end());
  std::vector<const wchar_t*> ptrs;
  for (const std::wstring& l : lines) ptrs.push_back(l.c_str());
  api().corner_panel(corner, title.c_str(), ptrs.data(), int32_t(ptrs.size()));
}

void cheats_unlock_everything(HmGuestContext* cpu) {
  // Marks the session as casual before any change, so achievements see the cheat first.
  ach_mark_casual("cheats");
  const int cards = unlock_cards(cpu), packs = unlock_packs(), duelists = unlock_duelists();
  const int recipes = unlock_recipes(cpu);
  if (peek<uint32_t>(kStory) < 3) poke<uint32_t>(kStory, 3);
  const int32_t before = guest_dp(cpu);
  // Tops DP up to kDpMax through the game's own add routine; the total is read back before and
  // after for the report.
  if (before < kDpMax) call_guest_saved(cpu, kAddDp, uint32_t(kDpMax - int64_t(before)));
  const int32_t after = guest_dp(cpu);
  api().log("Unlock everything: %d cards, %d packs newly available, %d duelists, %d recipes newly available, "
            "story parts 1-3, DP %d -> %d",
            cards, packs, duelists, recipes, before, after);
  popup(L"Everything unlocked",
        {format(64, L"Cards in the collection: %d (3 copies each)", cards),
         format(64, L"Packs made available: %d", packs), format(64, L"Duelists with all their decks: %d", duelists),
         format(64, L"Story parts 1-3 and DP: %d", after)},
        L"Save the game to keep it");
}

// Per-frame entry point. It returns 0, as the hooks here do whenever they have neither run the
// original themselves nor supplied v0.
int32_t cheats_hook_pad(HmGuestContext* cpu) {
  dp_shortcut();
  speed_keys();
  show_panels(cpu);
  unlock_triggers(cpu);
  return 0;
}

int32_t cheats_hook_dp_award(HmGuestContext* cpu) {
  const int32_t m = g_cheat_dp_multiplier;
  if (m < 2 || !api().module_loaded("libduel_mgr")) return 0;
  // The original award runs inside this hook, and the gain is measured from the totals before and
  // after. The difference is taken in unsigned arithmetic, so a total that falls shows up as a
  // negative diff.
  const int32_t d0 = guest_dp(cpu);
  api().call_original(cpu, kDpAward);
  const int32_t diff = int32_t(uint32_t(guest_dp(cpu)) - uint32_t(d0));
  // Even with no gain the original has already run, so it still returns 1.
  if (diff <= 0) {
    api().log("duelo sem ganho de DP (%d): nada a multiplicar", diff);
    return 1;
  }
  // Adds (m - 1) times the gain, capped at kDpMax, so a gain of 300 at 3x adds 600.
  const int64_t extra = std::min<int64_t>(int64_t(diff) * (m - 1), kDpMax);
  call_guest_saved(cpu, kAddDp, uint32_t(extra));
  const uint32_t record = peek<uint32_t>(kResultRecord);
  if (record != 0 && in_main(record + 8, 16)) {
    // Multiplies the four words at record + 8..20, saturating each to ±kDpMax.
    for (uint32_t at = record + 8; at <= record + 20; at += 4) poke<int32_t>(at, saturate(int64_t(peek<int32_t>(at)) * m));
  }
  api().log("DP do duelo: +%d x%d = +%lld DP", diff, m, (long long)(int64_t(diff) * m));
  return 1;
}

int32_t cheats_hook_dp_shown(HmGuestContext* cpu) {
  const uint32_t m = uint32_t(g_cheat_dp_multiplier);
  if (m < 2 || !api().module_loaded("libduel_mgr")) return 0;
  const uint32_t ra = reg(cpu, kRa), a3 = reg(cpu, kA3), t0 = reg(cpu, kT0), t1 = reg(cpu, kT1);
  // Only calls from these return-address ranges, with the argument values checked, are scaled.
  const bool bonus = between(ra, 0x08F0BA90, 0x08F0BD0B);
  const bool challenge = between(ra, 0x08F0C50C, 0x08F0C763) && a3 == 30;
  const bool high_score = between(ra, 0x08F0BF20, 0x08F0C34F) && a3 == 20 && t0 == 9 && t1 == 3;
  if (!bonus && !challenge && !high_score) return 0;
  const uint32_t v = a3 * m;
  // digits covers the scaled value: 30 at 5x is 150, which needs 3; t1 never shrinks, and a3 is
  // capped at 9999.
  const uint32_t digits = v > 999 ? 4 : v > 99 ? 3 : 2;
  set_reg(cpu, kA3, std::min<uint32_t>(v, 9999));
  set_reg(cpu, kT1, std::max(t1, digits));
  return 0;
}

int32_t cheats_hook_deck_check(HmGuestContext* cpu) {
  if (!g_cheat_free_copies) return 0;
  // in_deck_check lets cheats_hook_deck_limit act during this call even when libdeck is not
  // loaded.
  g.in_deck_check = true;
  api().call_original(cpu, kDeckCheck);
  g.in_deck_check = false;
  return 1;
}

int32_t cheats_hook_copy_limit(HmGuestContext* cpu) {
  if (!g_cheat_no_banlist && !g_cheat_free_copies) return 0;
  // Supplies the limit directly, without the original: 99 with free copies, otherwise 3.
  set_reg(cpu, kV0, g_cheat_free_copies ? 99 : 3);
  return 1;
}

int32_t cheats_hook_deck_limit(HmGuestContext* cpu) {
  if (!g_cheat_free_copies || (!g.in_deck_check && !api().module_loaded("libdeck"))) return 0;
  api().call_original(cpu, kDeckLimit);
  // A zero result from the original is kept; any other result becomes 99.
  if (reg(cpu, kV0) != 0) set_reg(cpu, kV0, 99);
  return 1;
}

int32_t cheats_hook_owned_check(HmGuestContext* cpu) {
  // Answers 0 only when a2 is 1 and the caller lies in one of the two return ranges.
  if (!g_cheat_free_copies || !api().module_loaded("libdeck") || reg(cpu, kA2) != 1) return 0;
  const uint32_t ra = reg(cpu, kRa);
  if (!between(ra, 0x08EFEAB0, 0x08EFF617) && !between(ra, 0x08EFFB00, 0x08F00203)) return 0;
  set_reg(cpu, kV0, 0);
  return 1;
}

int32_t cheats_hook_copy_count(HmGuestContext* cpu) {
  if (!g_cheat_free_copies || !api().module_loaded("libdeck")) return 0;
  if (reg(cpu, kA3) <= 9 || reg(cpu, kT1) != 1 || !between(reg(cpu, kRa), 0x08F0F464, 0x08F0F6DF)) return 0;
  // Moves a1 ahead by 4 and sets t1 to 2 when a3 is above 9 and t1 is 1 within the given return
  // range.
  set_reg(cpu, kA1, reg(cpu, kA1) + 4);
  set_reg(cpu, kT1, 2);
  return 0;
}

void cheats_place_hooks() {
  const PluginApi& a = api();
  a.hook(kPerFrame, cheats_hook_pad);
  a.hook(kDpAward, cheats_hook_dp_award);
  a.hook(kDrawNumber, cheats_hook_dp_shown);
  a.hook(kDeckCheck, cheats_hook_deck_check);
  // Both copy-limit addresses share one handler.
  a.hook(kCopyLimitA, cheats_hook_copy_limit);
  a.hook(kCopyLimitB, cheats_hook_copy_limit);
  a.hook(kDeckLimit, cheats_hook_deck_limit);
  a.hook(kOwnedCheck, cheats_hook_owned_check);
  a.hook(kCopyCount, cheats_hook_copy_count);
}

void cheat_hooks_reset() {
  // Clears the card cache, button state and unlock progress, and also drops any pending unlock
  // request.
  g = HookState{};
  g_cheat_unlock_request = false;
}
