// Small services the whole field module calls: its heap, the heap's handle,
// the system sprites (looked up once, then cached) and sound effects that play
// only once the field is ready for them.
//
// The heap handle and the system archive are read at their fixed addresses, so
// at another base they are not FieldLoader's words.
#include "swaps/field/field_data.h"

namespace {

constexpr u32 kNidAllocate = 0x41AABF28, kNidRelease = 0x20E340D9, kNidFindSprite = 0xC6C15111;
constexpr u32 kNidStopSounds = 0x8A309EAF, kNidSoundBusy = 0x04E1CB0F, kNidPlaySound = 0x2AE3C0AD;
// Sound modes: plain, only when no sound is busy, after stopping the others.
constexpr u32 kModeWhenQuiet = 1, kModeAfterStop = 2;

void field_allocate(SwapCtx* ctx) {
  const u32 size = swap_arg(ctx, 0);
  swap_ret(ctx, game_nid(ctx, kNidAllocate, guest_read32(kFieldHeapWord), size));
}

void field_release(SwapCtx* ctx) {
  const u32 block = swap_arg(ctx, 0);
  swap_ret(ctx, game_nid(ctx, kNidRelease, guest_read32(kFieldHeapWord), block));
}

void field_heap_handle(SwapCtx* ctx) { swap_ret(ctx, guest_read32(kFieldHeapWord)); }

// A lookup that finds nothing caches 0 and so is tried again next time.
void field_system_sprite(SwapCtx* ctx) {
  const u32 index = swap_arg(ctx, 0);
  const u32 archive = guest_read32(kFieldSystemArchive);
  if (!archive) return swap_ret(ctx, 0);
  const u32 entry = field_addr<FieldSystemSprites>(ctx) + FieldSystemSprites::entry * index;
  const u32 cached = guest_read32(entry + FieldSystemSprites::handle);
  if (cached) return swap_ret(ctx, cached);
  const u32 handle = game_nid(ctx, kNidFindSprite, archive, guest_read32(entry + FieldSystemSprites::id));
  guest_write32(entry + FieldSystemSprites::handle, handle);
  swap_ret(ctx, handle);
}

void field_play_sound_when_ready(SwapCtx* ctx) {
  const u32 id = swap_arg(ctx, 0), mode = swap_arg(ctx, 1);
  if (!guest_read32(field_addr<FieldState>(ctx, FieldState::sound_ready))) return swap_ret(ctx, 0);
  if (mode == kModeAfterStop) game_nid(ctx, kNidStopSounds);
  if (mode == kModeWhenQuiet && game_nid(ctx, kNidSoundBusy)) return swap_ret(ctx, 0);
  swap_ret(ctx, game_nid(ctx, kNidPlaySound, id));
}

void swaps_init_field_u() {
  field_register("libfield.Allocate", 0x7EF0, field_allocate);
  field_register("libfield.Release", 0x7F00, field_release);
  field_register("libfield.HeapHandle", 0x7F10, field_heap_handle);
  field_register("libfield.SystemSprite", 0x8150, field_system_sprite);
  field_register("libfield.PlaySoundWhenReady", 0xB228, field_play_sound_when_ready);
}
HM_STARTUP(swaps_init_field_u);

}  // namespace
