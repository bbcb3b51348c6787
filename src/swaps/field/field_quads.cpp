// The two sprite-quad primitives: a rectangle of a sprite drawn at a size of
// its own, and the same at the source's size.
#include "swaps/field/field_quads.h"

namespace {

void field_draw_sprite_quad(SwapCtx* ctx) {
  u32 a[8];
  for (int i = 0; i < 8; ++i) a[i] = swap_arg(ctx, i);
  const u32 dest_height = swap_stack_arg(ctx, 0);
  const u32 c = game_nid(ctx, kFieldNidSpriteScale, a[0], a[5], a[6], a[7], dest_height);
  swap_ret(ctx, game_nid(ctx, kFieldNidSpriteRect, c, a[1], a[2], 0, a[3], a[4]));
}

void field_draw_sprite_unscaled(SwapCtx* ctx) {
  u32 a[7];
  for (int i = 0; i < 7; ++i) a[i] = swap_arg(ctx, i);
  swap_ret(ctx, field_sprite_quad(ctx, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[5], a[6]));
}

void swaps_init_field_s() {
  field_register("libfield.DrawSpriteQuad", kFieldDrawSpriteQuad, field_draw_sprite_quad);
  field_register("libfield.DrawSpriteUnscaled", kFieldDrawSpriteUnscaled, field_draw_sprite_unscaled);
}
HM_STARTUP(swaps_init_field_s);

}  // namespace
