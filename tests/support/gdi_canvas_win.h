// A 32-bit top-down DIB selected into a memory device context, filled with a
// marker colour, for tests that read back what GDI drew.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "runtime/dib_win.h"

struct GdiCanvas {
  static constexpr uint32_t kMarker = 0x123456;  // no picture or bar is this colour
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  uint32_t* px = nullptr;
  int w, h;
  GdiCanvas(int width, int height) : w(width), h(height) {
    const BITMAPINFO bi = top_down_32(w, h);
    dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return;
    SelectObject(dc, bmp);
    px = static_cast<uint32_t*>(bits);
    for (int i = 0; i < w * h; i++) px[i] = kMarker;
  }
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;
  ~GdiCanvas() {
    DeleteDC(dc);
    if (bmp) DeleteObject(bmp);
  }
  bool ok() const { return px != nullptr; }
  uint32_t at(int x, int y) const {
    GdiFlush();
    return px[(size_t)y * w + x] & 0xFFFFFF;
  }
};
