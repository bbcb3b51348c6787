// Sprite rectangles as the HUD, the world map and the overlays draw them: the
// quad call whose ninth argument lies on the guest stack, and the full-screen
// picture of 64-pixel strips with its bottom band.
#pragma once

#include "swaps/field/field_data.h"

inline constexpr u32 kFieldDrawSpriteQuad = 0x9238, kFieldDrawSpriteUnscaled = 0x9218;
inline constexpr u32 kFieldNidSpriteColour = 0xCABEA834, kFieldNidSpriteTexture = 0x9EA6989A;
inline constexpr u32 kFieldNidSpriteScale = 0x8EA6B1E7, kFieldNidSpriteRect = 0xFDD168CA;

// libfield.DrawSpriteQuad from cursor c: source (u, v, sw x sh) drawn at (x, y)
// as dw x dh; dh goes as the ninth argument in a 16-byte block on the stack.
inline u32 field_sprite_quad(SwapCtx* ctx, u32 c, u32 x, u32 y, u32 u, u32 v, u32 sw, u32 sh, u32 dw, u32 dh) {
  GuestScratch block(ctx, 16);
  guest_write32(block.addr, dh);
  return game_rel(ctx, kFieldDrawSpriteQuad, c, x, y, u, v, sw, sh, dw);
}

inline u32 field_sprite_unscaled(SwapCtx* ctx, u32 c, u32 x, u32 y, u32 u, u32 v, u32 w, u32 h) {
  return game_rel(ctx, kFieldDrawSpriteUnscaled, c, x, y, u, v, w, h);
}

// A 480 x 272 picture in colour: seven 64-pixel strips, one of 32, and the
// bottom 16 rows from the sprite's lower half laid out as two turned bands.
inline u32 field_screen_picture(SwapCtx* ctx, u32 c, u32 colour, u32 sprite) {
  c = game_nid(ctx, kFieldNidSpriteColour, c, colour);
  c = game_nid(ctx, kFieldNidSpriteTexture, c, sprite);
  c = game_nid(ctx, kFieldNidSpriteScale, c, 64, 256, 64, 256);
  for (u32 x = 0; x <= 384; x += 64) c = game_nid(ctx, kFieldNidSpriteRect, c, x, 0, 0, x, 0, 0, 0);
  c = game_nid(ctx, kFieldNidSpriteScale, c, 32, 256, 32, 256);
  c = game_nid(ctx, kFieldNidSpriteRect, c, 448, 0, 0, 448, 0, 0, 0);
  c = game_nid(ctx, kFieldNidSpriteScale, c, 16, 256, 256, 16);
  c = game_nid(ctx, kFieldNidSpriteRect, c, 0, 256, 0, 480, 0, 0, 3);
  c = game_nid(ctx, kFieldNidSpriteScale, c, 16, 256, 256, 16);
  return game_nid(ctx, kFieldNidSpriteRect, c, 256, 256, 0, 496, 0, 0, 3);
}
