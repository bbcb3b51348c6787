// One table of draws for every GPU back-end: each case starts from an 8 x 8
// target whose colour and depth come from a native frame (target_resync,
// which also clears the stencil), may make one preparing draw, then makes its
// draw over the whole target and expects one colour at the centre. The
// expectations are worked out by hand from the draw rules (texture
// functions, blend factors and equations, tests, masks), within 1 per channel.
#pragma once

#include <array>
#include <vector>

#include "gpu/gpu.h"

namespace draw_cases {

// Packs the channels with red in the lowest byte and alpha in the highest. For example, rgba(40,
// 80, 120, 60) is 0x3C785028. Each channel is expected to be below 256, because a larger value
// spills into the next channel.
constexpr u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }

// The table fills these fields by position in declaration order: name, setup, prepare, dst, dst_z,
// vc, z, texel, expect, then the two flags. Fields left off an entry keep the defaults below.
struct DrawCase {
  const char* name;
  void (*setup)(DrawState& s);      // the case's draw (texture id and target already filled)
  // When prepare is null, only the case's own draw is made.
  void (*prepare)(DrawState& s);    // optional draw before it, same vertices, colour untouched
  u32 dst = rgba(40, 80, 120, 60);  // target colour before the draws
  u16 dst_z = 30000;                // target depth before the draws
  u32 vc = rgba(200, 100, 50, 128); // vertex colour
  float z = 20000;                  // vertex depth
  u32 texel = 0;                    // 0: untextured; else a 1 x 1 texture of this colour
  // The colour read at the target's centre after the draws, packed as by rgba.
  u32 expect = 0;
  bool needs_discard = false;       // only meaningful where the alpha test runs in the shader
  bool wound_back = false;          // both draws' triangles wound the other way (nothing is culled)
};

// One BC7 block in mode 6 whose two endpoints are the same colour and whose
// indices are all 0: every texel is (2r+1, 2g+1, 2b+1, 2a+1) for 7-bit r, g, b, a.
inline std::array<u8, 16> solid_bc7_block(u32 r7, u32 g7, u32 b7, u32 a7) {
  // BC7 packs fields from the least significant bit of byte 0 upward, so a shared cursor keeps
  // counting bits across every put call.
  std::array<u8, 16> block{};
  int bit = 0;
  // Writes the low `bits` bits of value, least significant first; higher bits of value are
  // ignored.
  auto put = [&](u32 value, int bits) {
    for (int i = 0; i < bits; i++, bit++)
      if (value >> i & 1) block[bit / 8] |= (u8)(1 << (bit % 8));
  };
  // A mode is written as that many zero bits followed by a one, so mode 6 is the value 1 << 6 in 7
  // bits.
  put(1u << 6, 7);  // mode 6
  // Each channel's two endpoints, 7 bits apiece, in the order R0 R1 G0 G1 B0 B1 A0 A1; this gives
  // 56 bits after the 7 mode bits.
  for (u32 c : {r7, r7, g7, g7, b7, b7, a7, a7}) put(c, 7);
  // Both endpoint p-bits are set to 1, which makes every 8-bit channel (c << 1) | 1. For example,
  // r7 = 64 gives 129.
  put(1, 1);  // p-bits
  put(1, 1);
  return block;  // indices stay 0
}

// Enables writes to all four channels, sets the scissor to 0..7 on both axes so it covers the 8 x
// 8 target, and sets a 1 x 1 clamped texture. Everything else stays zero: no blending, no tests,
// texture function 0 (the table's modulate) and amask 0.
inline DrawState base_state() {
  DrawState s{};
  s.wmask = 15;
  s.sc_x2 = 7;
  s.sc_y2 = 7;
  s.tex_w = s.tex_h = 1;
  s.clamp_u = s.clamp_v = 1;
  return s;
}

// A draw into `slot` that shows the texture's texels as they are (replace, with alpha).
inline DrawState texel_state(int slot, u32 tex, int tex_w, int tex_h) {
  DrawState s = base_state();
  s.target = slot;
  s.tex = tex;
  s.tex_w = tex_w;
  s.tex_h = tex_h;
  // Function 3 with tcc 1 is the table's "replace rgba": the output is the texel, alpha included.
  s.tfunc = 3;
  s.tcc = 1;
  return s;
}

// Two triangles over the whole 8 x 8 target; u and v span the texture.
inline std::vector<GpuVertex> full_quad(u32 color, float z, float tex_w = 1, float tex_h = 1, float size = 8) {
  // u and v run from 0 at the near edge to tex_w or tex_h at x or y = size. For example, with size
  // 8 and tex_w 4 the vertex at x = 8 gets u = 4. Every vertex shares one z, so the depth is flat
  // over the quad.
  auto v = [&](float x, float y) { return GpuVertex{x, y, z, x / size * tex_w, y / size * tex_h, 1, color}; };
  // The two triangles share the diagonal from (size, 0) to (0, size) and are wound the same way.
  return {v(0, 0), v(size, 0), v(0, size), v(size, 0), v(size, size), v(0, size)};
}

// In the table, eq 0 adds, 1 subtracts the destination term, 2 subtracts the source term, 3 and 4
// take the minimum and maximum, and 5 draws as 0.
inline void blend(DrawState& s, int src, int dst, int eq = 0) {
  s.blend = 1;
  s.src = src;
  s.dst = dst;
  s.eq = eq;
}

// The stencil test always passes, so the zpass operation reaches every covered pixel. The table
// uses 1 for zero, 2 for replace, 3 for invert, 4 for increment and 5 for decrement. wmask 0
// leaves the colour untouched, as a preparing draw requires.
inline void stencil_write(DrawState& s, int op_field_value, int sref) {
  s.stencil = 1;
  s.sfunc = CMP_ALWAYS;
  s.zpass = op_field_value;
  s.sref = sref;
  s.smask = s.swmask = 0xFF;
  s.wmask = 0;
}

// swmask 0 keeps this draw from changing the stencil, so the draw only tests the value written by
// the preparing draw.
inline void stencil_equal(DrawState& s, int sref, int smask = 0xFF) {
  s.stencil = 1;
  s.sfunc = CMP_EQUAL;
  s.sref = sref;
  s.smask = smask;
  s.swmask = 0;
}

// The lambda runs once, at the first call. Later calls return the same vector, so case order and
// addresses stay fixed.
inline const std::vector<DrawCase>& table() {
  static const std::vector<DrawCase> cases = [] {
    std::vector<DrawCase> c;
    auto add = [&](DrawCase d) { c.push_back(d); };
    // This matches the DrawCase default and is passed explicitly because positional initialisation
    // must fill dst before the later fields.
    const u32 dst = rgba(40, 80, 120, 60);
    // Texture functions (texel t, vertex colour vc).
    add({"modulate rgb", [](DrawState& s) { s.tfunc = 0; }, nullptr, dst, 30000, rgba(128, 255, 64, 200), 0,
         rgba(200, 100, 50, 128), rgba(100, 100, 13, 200)});
    // Alpha is 200 * 128 / 255 = 100.4, which rounds to 100. The rgb channels are modulated as in
    // the case above, for example 64 * 50 / 255 = 12.5, giving 13.
    add({"modulate rgba", [](DrawState& s) { s.tcc = 1; }, nullptr, dst, 30000, rgba(128, 255, 64, 200), 0,
         rgba(200, 100, 50, 128), rgba(100, 100, 13, 100)});
    // Red is 200 * 200 / 255 = 156.9; doubled that is 313.7, which saturates at 255. Green is 128
    // * 100 / 255 * 2 = 100.
    add({"modulate doubled saturates", [](DrawState& s) { s.tcc = 1, s.doubling = 1; }, nullptr, dst, 30000,
         rgba(200, 128, 64, 255), 0, rgba(200, 100, 50, 255), rgba(255, 100, 25, 255)});
    // The texel is weighted by its own alpha: red is 200 * 64 / 255 = 50, and green is 0 + 200 *
    // 191 / 255 = 150. Alpha comes from the vertex colour (77).
    add({"decal rgba", [](DrawState& s) { s.tfunc = 1, s.tcc = 1; }, nullptr, dst, 30000, rgba(0, 200, 100, 77), 0,
         rgba(200, 0, 100, 64), rgba(50, 150, 100, 77)});
    add({"decal rgb ignores the texel alpha", [](DrawState& s) { s.tfunc = 1; }, nullptr, dst, 30000,
         rgba(0, 200, 100, 77), 0, rgba(200, 0, 100, 64), rgba(200, 0, 100, 77)});
    // env 0x008000FF packs like rgba as (255, 0, 128, 0). Green is 255 * (255 - 128) / 255 = 127
    // plus 0 * 128 / 255, and alpha is 255 * 128 / 255 = 128.
    add({"blend with the environment colour", [](DrawState& s) { s.tfunc = 2, s.tcc = 1, s.env = 0x008000FF; },
         nullptr, dst, 30000, rgba(0, 255, 255, 255), 0, rgba(255, 128, 0, 128), rgba(255, 127, 255, 128)});
    add({"blend rgb keeps the vertex alpha", [](DrawState& s) { s.tfunc = 2, s.env = 0x008000FF; }, nullptr, dst, 30000,
         rgba(0, 255, 255, 77), 0, rgba(255, 128, 0, 128), rgba(255, 127, 255, 77)});
    // 100 + 200 = 300 saturates at 255; the other channels give 100 + 100 = 200 and 50 + 0 = 50.
    add({"add rgb keeps the vertex alpha", [](DrawState& s) { s.tfunc = 4; }, nullptr, dst, 30000,
         rgba(100, 100, 50, 90), 0, rgba(200, 100, 0, 128), rgba(255, 200, 50, 90)});
    add({"replace rgba", [](DrawState& s) { s.tfunc = 3, s.tcc = 1; }, nullptr, dst, 30000, rgba(1, 2, 3, 99), 0,
         rgba(10, 20, 30, 40), rgba(10, 20, 30, 40)});
    add({"replace rgb keeps the vertex alpha", [](DrawState& s) { s.tfunc = 3; }, nullptr, dst, 30000,
         rgba(1, 2, 3, 99), 0, rgba(10, 20, 30, 40), rgba(10, 20, 30, 99)});
    // The rgb channels saturate as in the add case above, while alpha is modulated: 90 * 128 / 255
    // = 45.2, giving 45.
    add({"add saturates", [](DrawState& s) { s.tfunc = 4, s.tcc = 1; }, nullptr, dst, 30000, rgba(100, 100, 50, 90),
         0, rgba(200, 100, 0, 128), rgba(255, 200, 50, 45)});
    // Clears: bits and masks; the texture, doubling and alpha test are ignored.
    add({"clear colour only", [](DrawState& s) { s.clear = 0x100; }, nullptr, rgba(200, 200, 200, 200), 30000,
         rgba(10, 20, 30, 40), 0, 0, rgba(10, 20, 30, 200)});
    // Only alpha takes the vertex value (40); the rgb channels keep the target's 200.
    add({"clear alpha only", [](DrawState& s) { s.clear = 0x200; }, nullptr, rgba(200, 200, 200, 200), 30000,
         rgba(10, 20, 30, 40), 0, 0, rgba(200, 200, 200, 40)});
    add({"clear depth only writes no colour", [](DrawState& s) { s.clear = 0x400; }, nullptr,
         rgba(200, 200, 200, 200), 30000, rgba(10, 20, 30, 40), 0, 0, rgba(200, 200, 200, 200)});
    // The preparing clear writes depth 12345 without colour. The EQUAL draw at the same depth then
    // passes only if the clear really replaced the 30000.
    add({"depth-only clear writes the depth", [](DrawState& s) { s.ztest = 1, s.zfunc = CMP_EQUAL; },
         [](DrawState& s) { s.clear = 0x400; }, dst, 30000, rgba(200, 100, 50, 128), 12345, 0,
         rgba(200, 100, 50, 128)});
    add({"clear ignores texture, doubling and alpha test",
         [](DrawState& s) {
           // 0x300 clears colour and alpha. Alpha test NEVER, doubling and the white texel would
           // all change the result if they applied.
           s.clear = 0x300, s.doubling = 1, s.atest = 1, s.afunc = CMP_NEVER;
         },
         nullptr, rgba(200, 200, 200, 200), 30000, rgba(10, 20, 30, 40), 0, rgba(255, 255, 255, 255),
         rgba(10, 20, 30, 40)});
    // Mask 0x5 writes only red and blue: 10 and 30 are written, while green 200 and alpha 200 stay
    // because their bits are clear.
    add({"clear colour with a write mask", [](DrawState& s) { s.clear = 0x300, s.wmask = 0x5; }, nullptr,
         rgba(200, 200, 200, 200), 30000, rgba(10, 20, 30, 40), 0, 0, rgba(10, 200, 30, 200)});
    // Blending: source (200, 100, 50, a) over destination (40, 80, 120, 60).
    add({"a, 1 - a", [](DrawState& s) { blend(s, 2, 3); }, nullptr, dst, 30000, rgba(200, 100, 50, 128), 0, 0,
         rgba(120, 90, 85, 128)});
    add({"destination colour twice", [](DrawState& s) { blend(s, 0, 0); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 0, 0, rgba(63, 63, 47, 128)});
    add({"inverse colours", [](DrawState& s) { blend(s, 1, 1); }, nullptr, dst, 30000, rgba(200, 100, 50, 128), 0, 0,
         rgba(177, 117, 123, 128)});
    // Red is 200 * 60 / 255 + 40 * 195 / 255 = 47.1 + 30.6, giving 78.
    add({"destination alpha", [](DrawState& s) { blend(s, 4, 5); }, nullptr, dst, 30000, rgba(200, 100, 50, 128), 0,
         0, rgba(78, 85, 104, 128)});
    add({"inverse destination alpha, destination alpha", [](DrawState& s) { blend(s, 5, 4); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 0, 0, rgba(162, 95, 66, 128)});
    add({"fixed source (9), fixed destination (8)", [](DrawState& s) { blend(s, 9, 8), s.fix_a = rgba(64, 128, 255, 0); },
         nullptr, dst, 30000, rgba(200, 100, 50, 128), 0, 0, rgba(60, 90, 170, 128)});
    add({"fixed source (10), alpha destination (6)", [](DrawState& s) { blend(s, 10, 6), s.fix_a = rgba(64, 128, 255, 0); },
         nullptr, dst, 30000, rgba(200, 100, 50, 128), 0, 0, rgba(70, 90, 110, 128)});
    add({"a, inverse alpha destination (7)", [](DrawState& s) { blend(s, 2, 7); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 0, 0, rgba(120, 90, 85, 128)});
    add({"fixed colour", [](DrawState& s) { blend(s, 8, 9), s.fix_a = rgba(64, 128, 255, 0); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 0, 0, rgba(60, 90, 170, 128)});
    add({"code 14 draws as fixed", [](DrawState& s) { blend(s, 14, 10), s.fix_a = rgba(64, 128, 255, 0); }, nullptr,
         dst, 30000, rgba(200, 100, 50, 128), 0, 0, rgba(60, 90, 170, 128)});
    // Red is 200 * 128 / 255 + 40 = 140, blue is 25.1 + 120 = 145, and alpha is the doubled 64.
    add({"doubled alpha source (6), one", [](DrawState& s) { blend(s, 6, 11); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 64), 0, 0, rgba(140, 130, 145, 128)});
    add({"doubled inverse alpha source (7), one", [](DrawState& s) { blend(s, 7, 11); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 204), 0, 0, rgba(120, 120, 140, 153)});
    add({"second fixed colour (11)", [](DrawState& s) { blend(s, 11, 11), s.fix_b = rgba(128, 255, 0, 0); },
         nullptr, dst, 30000, rgba(200, 100, 50, 128), 0, 0, rgba(140, 180, 120, 128)});
    add({"doubled alpha both sides (12)", [](DrawState& s) { blend(s, 12, 12); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 64), 0, 0, rgba(121, 90, 85, 64)});
    add({"doubled inverse alpha both sides (13)", [](DrawState& s) { blend(s, 13, 13); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 204), 0, 0, rgba(96, 72, 68, 204)});
    // Red is 200 * 127 / 255 - 40 * 128 / 255 = 99.6 - 20.1, giving 80. Blue is 24.9 - 60.2, which
    // is below zero and clamps to 0.
    add({"subtract", [](DrawState& s) { blend(s, 3, 2, 1); }, nullptr, dst, 30000, rgba(200, 100, 50, 128), 0, 0,
         rgba(80, 10, 0, 128)});
    // The destination minus the source term: green is 80 - 50.2 = 29.8, giving 30. Red is 40 -
    // 100.4, which clamps to 0.
    add({"reverse subtract", [](DrawState& s) { blend(s, 2, 11, 2); }, nullptr, dst, 30000, rgba(200, 100, 50, 128),
         0, 0, rgba(0, 30, 95, 128)});
    add({"minimum ignores factors", [](DrawState& s) { blend(s, 0, 0, 3); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 0, 0, rgba(40, 80, 50, 128)});
    add({"maximum", [](DrawState& s) { blend(s, 0, 0, 4); }, nullptr, dst, 30000, rgba(200, 100, 50, 128), 0, 0,
         rgba(200, 100, 120, 128)});
    // This gives the same numbers as the additive (2, 11) case: 100.4 + 40 = 140, 50.2 + 80 = 130,
    // 25.1 + 120 = 145.
    add({"absolute difference draws as add", [](DrawState& s) { blend(s, 2, 11, 5); }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 0, 0, rgba(140, 130, 145, 128)});
    // aconst 0x33 is 51, and 128 * 51 / 255 = 25.6, giving alpha 26.
    add({"blending with aconst: a times aconst", [](DrawState& s) { blend(s, 2, 3), s.aconst = 0x33; }, nullptr, dst,
         30000, rgba(200, 100, 50, 128), 0, 0, rgba(120, 90, 85, 26)});
    // 0x5A is 90, which replaces the alpha of 128 while the rgb channels pass unchanged.
    add({"aconst without blending", [](DrawState& s) { s.aconst = 0x5A; }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 0, 0, rgba(200, 100, 50, 90)});
    add({"write mask red and blue", [](DrawState& s) { s.wmask = 0x5; }, nullptr, dst, 30000, rgba(200, 100, 50, 128),
         0, 0, rgba(200, 80, 50, 60)});
    add({"write mask none", [](DrawState& s) { s.wmask = 0; }, nullptr, dst, 30000, rgba(200, 100, 50, 128), 0, 0,
         dst});
    // Alpha test (masked 8-bit alpha against the reference).
    add({"alpha test passes", [](DrawState& s) { s.atest = 1, s.afunc = CMP_GREATER, s.aref = 100, s.amask = 0xFF; },
         nullptr, dst, 30000, rgba(200, 100, 50, 200), 0, 0, rgba(200, 100, 50, 200)});
    // amask is left at the 0 from base_state.
    add({"mask 0: less passes for any reference", [](DrawState& s) { s.atest = 1, s.afunc = CMP_LESS, s.aref = 1; },
         nullptr, dst, 30000, rgba(200, 100, 50, 200), 0, 0, rgba(200, 100, 50, 200)});
    // 200 > 250 is false, so the pixel is dropped and the target keeps dst.
    add({"alpha test fails", [](DrawState& s) { s.atest = 1, s.afunc = CMP_GREATER, s.aref = 250, s.amask = 0xFF; },
         nullptr, dst, 30000, rgba(200, 100, 50, 200), 0, 0, dst, true});
    // At equality (alpha 200 against 200) the "or equal" codes pass and the strict ones do not.
    add({"less or equal passes at equality",
         [](DrawState& s) { s.atest = 1, s.afunc = CMP_LESS_EQUAL, s.aref = 200, s.amask = 0xFF; }, nullptr, dst,
         30000, rgba(200, 100, 50, 200), 0, 0, rgba(200, 100, 50, 200)});
    add({"greater or equal passes at equality",
         [](DrawState& s) { s.atest = 1, s.afunc = CMP_GREATER_EQUAL, s.aref = 200, s.amask = 0xFF; }, nullptr, dst,
         30000, rgba(200, 100, 50, 200), 0, 0, rgba(200, 100, 50, 200)});
    add({"less fails at equality", [](DrawState& s) { s.atest = 1, s.afunc = CMP_LESS, s.aref = 200, s.amask = 0xFF; },
         nullptr, dst, 30000, rgba(200, 100, 50, 200), 0, 0, dst, true});
    // Depth: compares against the target's depth; stored depth is the truncated integer.
    add({"depth less passes", [](DrawState& s) { s.ztest = 1, s.zfunc = CMP_LESS; }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 20000, 0, rgba(200, 100, 50, 128)});
    // 20000 > 30000 is false, so no colour is written.
    add({"depth greater fails", [](DrawState& s) { s.ztest = 1, s.zfunc = CMP_GREATER; }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 20000, 0, dst});
    // 30000.8 truncates to 30000, which equals the target depth.
    add({"depth equal after truncation", [](DrawState& s) { s.ztest = 1, s.zfunc = CMP_EQUAL; }, nullptr, dst, 30000,
         rgba(200, 100, 50, 128), 30000.8f, 0, rgba(200, 100, 50, 128)});
    // EQUAL against a stored 65535 passes only if the out-of-range 90000 compares as 65535.
    add({"depth above 65535 stores 1", [](DrawState& s) { s.ztest = 1, s.zfunc = CMP_EQUAL; }, nullptr, dst, 65535,
         rgba(200, 100, 50, 128), 90000, 0, rgba(200, 100, 50, 128)});
    // The preparing draw stores 12345.6 truncated to 12345 without colour. The EQUAL draw, using
    // the same vertices, then passes.
    add({"depth write then equal",
         [](DrawState& s) { s.ztest = 1, s.zfunc = CMP_EQUAL; },
         [](DrawState& s) { s.ztest = 1, s.zwrite = 1, s.zfunc = CMP_ALWAYS, s.wmask = 0; }, dst, 30000,
         rgba(200, 100, 50, 128), 12345.6f, 0, rgba(200, 100, 50, 128)});
    // Stencil: the resync clears it to 0; a preparing draw writes it, the draw tests it.
    add({"stencil replace then equal", [](DrawState& s) { stencil_equal(s, 0x42); },
         [](DrawState& s) { stencil_write(s, 2, 0x42); }, dst, 30000, rgba(200, 100, 50, 128), 20000, 0,
         rgba(200, 100, 50, 128)});
    // The stored 0x42 differs from the reference 0x43, so the target keeps dst.
    add({"stencil replace then other value", [](DrawState& s) { stencil_equal(s, 0x43); },
         [](DrawState& s) { stencil_write(s, 2, 0x42); }, dst, 30000, rgba(200, 100, 50, 128), 20000, 0, dst});
    // Inverting the cleared 0 gives 0xFF.
    add({"stencil invert", [](DrawState& s) { stencil_equal(s, 0xFF); },
         [](DrawState& s) { stencil_write(s, 3, 0); }, dst, 30000, rgba(200, 100, 50, 128), 20000, 0,
         rgba(200, 100, 50, 128)});
    // Incrementing the cleared 0 gives 1.
    add({"stencil increment", [](DrawState& s) { stencil_equal(s, 1); }, [](DrawState& s) { stencil_write(s, 4, 0); },
         dst, 30000, rgba(200, 100, 50, 128), 20000, 0, rgba(200, 100, 50, 128)});
    // Decrementing the cleared 0 stays at 0 instead of wrapping to 0xFF.
    add({"stencil decrement saturates at 0", [](DrawState& s) { stencil_equal(s, 0); },
         [](DrawState& s) { stencil_write(s, 5, 0); }, dst, 30000, rgba(200, 100, 50, 128), 20000, 0,
         rgba(200, 100, 50, 128)});
    // Operation 1 writes 0 whatever the reference is, so the 0x42 never lands.
    add({"stencil zero", [](DrawState& s) { stencil_equal(s, 0); }, [](DrawState& s) { stencil_write(s, 1, 0x42); },
         dst, 30000, rgba(200, 100, 50, 128), 20000, 0, rgba(200, 100, 50, 128)});
    add({"stencil fail operation",
         [](DrawState& s) { stencil_equal(s, 7); },
         [](DrawState& s) {
           // zpass 0 keeps the value on a pass, so only the fail path can write 7.
           stencil_write(s, 0, 7);
           // With NEVER the stencil test fails on every pixel, and sfail 2 replaces the stored
           // value with the reference 7.
           s.sfunc = CMP_NEVER, s.sfail = 2;
         },
         dst, 30000, rgba(200, 100, 50, 128), 20000, 0, rgba(200, 100, 50, 128)});
    add({"stencil depth-fail operation",
         [](DrawState& s) { stencil_equal(s, 9); },
         [](DrawState& s) {
           // Here the stencil test always passes, so only the depth result chooses between zpass 0
           // and zfail.
           stencil_write(s, 0, 9);
           // A depth test of NEVER routes every pixel to zfail, which replaces the stored value
           // with 9.
           s.ztest = 1, s.zfunc = CMP_NEVER, s.zfail = 2;
         },
         dst, 30000, rgba(200, 100, 50, 128), 20000, 0, rgba(200, 100, 50, 128)});
    // Both sides are masked with 0x0F: 0x42 & 0x0F = 0x02, which equals the reference 0x02.
    add({"stencil read mask", [](DrawState& s) { stencil_equal(s, 0x02, 0x0F); },
         [](DrawState& s) { stencil_write(s, 2, 0x42); }, dst, 30000, rgba(200, 100, 50, 128), 20000, 0,
         rgba(200, 100, 50, 128)});
    // The stencil acts alike on triangles of either winding.
    add({"stencil replace then equal, wound the other way", [](DrawState& s) { stencil_equal(s, 0x42); },
         [](DrawState& s) { stencil_write(s, 2, 0x42); }, dst, 30000, rgba(200, 100, 50, 128), 20000, 0,
         rgba(200, 100, 50, 128), false, true});
    // A stored 0x42 must still fail against 0x43 when both draws are wound the other way.
    add({"stencil replace then other value, wound the other way", [](DrawState& s) { stencil_equal(s, 0x43); },
         [](DrawState& s) { stencil_write(s, 2, 0x42); }, dst, 30000, rgba(200, 100, 50, 128), 20000, 0, dst, false,
         true});
    return c;
  }();
  return cases;
}

}  // namespace draw_cases
