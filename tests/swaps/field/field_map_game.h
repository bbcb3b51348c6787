// Helpers of the field map tests (cells, map scene, player, walkers): float
// vectors in guest memory, direct runs with float arguments, the vector
// functions of the game with real maths, and a hand-made map layout.
#pragma once

#include <cmath>

#include "field_game.h"

namespace fieldtest {

constexpr u32 kNidSubtract = 0xE71B4A22, kNidCross = 0x44AF2C28, kNidDot = 0x12DA0DE2, kNidAddVector = 0xD3890ECB;

inline void put3(u32 addr, float x, float y, float z) {
  guest_write_float(addr, x);
  guest_write_float(addr + 4, y);
  guest_write_float(addr + 8, z);
}
inline std::vector<float> get3(u32 addr) {
  return {guest_read_float(addr), guest_read_float(addr + 4), guest_read_float(addr + 8)};
}

// A direct run with integer and float arguments.
inline kit::Result run_with(FieldGame& g, const std::string& name, std::vector<u32> args, std::vector<float> fargs) {
  kit::RunSetup setup;
  setup.args = std::move(args);
  setup.fargs = std::move(fargs);
  return g.k.run(field_native(name), g.m, setup);
}

// a0 = a1 - a2, a0 = a1 x a2, f0 = a0 . a1, a0 = a1 + a2: what the game's vector functions compute.
inline void real_vector_maths(FieldGame& g) {
  g.import(kNidSubtract).answers([](CpuContext* c) {
    const auto a = get3(c->gpr[R_A1]), b = get3(c->gpr[R_A2]);
    put3(c->gpr[R_A0], a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  });
  g.import(kNidCross).answers([](CpuContext* c) {
    const auto a = get3(c->gpr[R_A1]), b = get3(c->gpr[R_A2]);
    put3(c->gpr[R_A0], a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
  });
  g.import(kNidDot).answers([](CpuContext* c) {
    const auto a = get3(c->gpr[R_A0]), b = get3(c->gpr[R_A1]);
    c->fpr[0] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  });
  g.import(kNidAddVector).answers([](CpuContext* c) {
    const auto a = get3(c->gpr[R_A1]), b = get3(c->gpr[R_A2]);
    put3(c->gpr[R_A0], a[0] + b[0], a[1] + b[1], a[2] + b[2]);
  });
}

// A map layout in the kit's heap: a ground mesh of columns x rows vertices
// (vertex (c, r) at world x = c / 2, z = r / 2, its height from height(c, r))
// and a walkability grid of width x height cells, all 1.
struct MapLayout {
  u32 addr = 0, vertices = 0, grid = 0;
  u16 columns = 0, width = 0;
  u32 vertex(u32 c, u32 r) const { return vertices + 12 * (r * columns + c); }
  void set_cell(u32 x, u32 z, u8 value) const { guest_write8(grid + z * width + x, value); }
};

template <class Height>
MapLayout make_layout(FieldGame& g, u16 columns, u16 rows, u16 width, u16 height, Height h, u16 count = 0) {
  MapLayout l;
  l.columns = columns;
  l.width = width;
  const u32 mesh = 12u * columns * rows, cells = u32{width} * height;
  l.addr = g.k.heap(0x20 + mesh + cells);
  l.vertices = l.addr + 0x20;
  l.grid = l.vertices + mesh;
  const u32 elements = count ? count : std::max<u32>(columns * rows, cells);
  guest_write16(l.addr + 0x00, static_cast<u16>(elements));
  guest_write16(l.addr + 0x02, columns);
  guest_write16(l.addr + 0x08, width);
  guest_write16(l.addr + 0x0A, height);
  guest_write32(l.addr + 0x0C, 0x20);
  guest_write32(l.addr + 0x10, 0x20 + mesh);
  for (u32 r = 0; r < rows; ++r)
    for (u32 c = 0; c < columns; ++c) put3(l.vertex(c, r), 0.5f * static_cast<float>(c), h(c, r), 0.5f * static_cast<float>(r));
  for (u32 i = 0; i < cells; ++i) guest_write8(l.grid + i, 1);
  guest_write32(g.rec<FieldMapScene>(FieldMapScene::layout), l.addr);
  return l;
}

inline void set_map(const FieldGame& g, s32 map) { guest_write32(g.rec<FieldMapScene>(FieldMapScene::map_id), static_cast<u32>(map)); }

}  // namespace fieldtest
