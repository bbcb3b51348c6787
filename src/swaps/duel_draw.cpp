// The duel drawing module ("libduel_draw"): small state queries. The sibling
// game loads the module at one fixed address, so its records are read at
// fixed guest addresses; the side records' own queries are the game's, by NID.
#include "swaps/duel_mgr/duel_mgr.h"

namespace {

constexpr const char* kModule = "libduel_draw";

// Fixed guest addresses of the drawing module's records, since it always loads at one address.
constexpr u32 kDrawState = 0x09E6B6F4, kSideRecords = 0x09E6B6A8, kSceneIndex = 0x09E63F54, kScenes = 0x09E61350,
              kDrawFlags = 0x09E4CAE4;
// Each scene spans 2816 bytes, or 16 sub-records of 176.
constexpr u32 kSceneSize = 2816, kSubRecordSize = 176;
constexpr u32 kNidSideWord14 = 0x5150628D, kNidSideWord1C = 0xC16BC388, kNidNeutralTurn = 0x488D2E16,
              kNidSideActing = 0xDD6E593F, kNidSideTarget = 0x331C6B94;

// The record of side a0, its two low address bits cleared.
u32 side_record(const SwapCtx* ctx) { return guest_read32(kSideRecords + 4 * swap_arg(ctx, 0)) & ~3u; }

// 1-based positions over records of stride / 4 words sorted by their first
// word, compared unsigned; n + 1 wraps.
void native_find_sorted_table_index(SwapCtx* ctx) {
  // a2 is the entry count n, and a3 is the stride in bytes, turned into words for indexing.
  const u32 key = swap_arg(ctx, 0), table = swap_arg(ctx, 1);
  const s32 words = guest_div(static_cast<s32>(swap_arg(ctx, 3)), 4);
  s32 hi = static_cast<s32>(swap_arg(ctx, 2) + 1), lo = 0;
  // Positions run from 1 to n. Position mid reads the first word of entry mid - 1.
  s32 mid = guest_div(hi, 2);
  u32 result = 0xFFFFFFFFu;
  if (hi > 1) {
    // The search ends when lo reaches mid, meaning no position is left. Example: n = 3 and a key
    // between entries 1 and 2 probe 2, then 3, then stop with -1.
    while (lo < mid) {
      const u32 e = guest_read32(table + static_cast<u32>(guest_mul(guest_sub(mid, 1), words)) * 4);
      if (e == key) {
        // The result is the 0-based index. A count of 0 gives hi = 1 and returns -1 at once.
        result = static_cast<u32>(mid - 1);
        break;
      }
      if (e < key)
        lo = mid;
      else
        hi = mid;
      mid = guest_div(guest_add(lo, hi), 2);
    }
  }
  swap_ret(ctx, result);
}

void native_set_draw_flags(SwapCtx* ctx) {
  const u32 bits = swap_arg(ctx, 0);
  const s32 how = static_cast<s32>(swap_arg(ctx, 1));
  const u32 old = guest_read32(kDrawFlags);
  // A positive a1 sets the bits, zero clears them, and a negative a1 only reads.
  if (how > 0) guest_write32(kDrawFlags, old | bits);
  if (how == 0) guest_write32(kDrawFlags, old & ~bits);
  // Returns which of the requested bits were set before the change.
  swap_ret(ctx, bits & old);
}

void native_get_scene_record(SwapCtx* ctx) {
  u32 scene = swap_arg(ctx, 0);
  const s32 k = static_cast<s32>(swap_arg(ctx, 1));
  // For k from 11 to 13, the scene number is first mapped through the scene index table.
  if (k > 10 && k <= 13) scene = guest_read32(kSceneIndex + scene * 4);
  // Example: scene 2, k = 3 gives kScenes + 3 * 176 + 2 * 2816 = kScenes + 6160.
  swap_ret(ctx, kScenes + static_cast<u32>(k) * kSubRecordSize + scene * kSceneSize);
}

template <u32 Nid>
void side_query(SwapCtx* ctx) {
  // Passes side a0's masked record to the game's query, and the query's answer is returned
  // unchanged.
  swap_ret(ctx, game_nid(ctx, Nid, side_record(ctx)));
}

// Only an answer of 2 is passed on; every other answer becomes 0.
void native_neutral_turn_code(SwapCtx* ctx) { swap_ret(ctx, game_nid(ctx, kNidNeutralTurn) == 2 ? 2 : 0); }
void native_is_draw_state_word_set(SwapCtx* ctx) { swap_ret(ctx, guest_read32(kDrawState) ? 1 : 0); }

// SetDrawFlags may write the one flags word, so its 4 bytes are reported.
void draw_flags_writes(SwapCtx*, SwapRanges* ranges) { ranges->add(kDrawFlags, 4); }

void duel_draw_register(const char* name, u32 offset, SwapNative native, u8 verify, SwapCollector collector = nullptr) {
  duel_swap_register(kModule, name, offset, native, verify, collector);
}

void swaps_init_duel_draw() {
  duel_draw_register("libduel_draw.FindSortedTableIndex", 0x01194, native_find_sorted_table_index, 1);
  duel_draw_register("libduel_draw.SetDrawFlags", 0x0249C, native_set_draw_flags, 0, draw_flags_writes);
  duel_draw_register("libduel_draw.GetSceneRecord", 0x0C338, native_get_scene_record, 1);
  duel_draw_register("libduel_draw.GetSideWord14", 0x61214, side_query<kNidSideWord14>, 1);
  duel_draw_register("libduel_draw.GetSideWord1C", 0x6122C, side_query<kNidSideWord1C>, 1);
  duel_draw_register("libduel_draw.GetNeutralTurnCode", 0x612A4, native_neutral_turn_code, 1);
  duel_draw_register("libduel_draw.IsSideActing", 0x61344, side_query<kNidSideActing>, 1);
  duel_draw_register("libduel_draw.IsSideTargetAllowed", 0x61508, side_query<kNidSideTarget>, 1);
  duel_draw_register("libduel_draw.IsDrawStateWordSet", 0x65870, native_is_draw_state_word_set, 1);
}
HM_STARTUP(swaps_init_duel_draw);

}  // namespace
