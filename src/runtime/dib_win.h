// The header of a 32-bit top-down DIB: rows from the top, pixels as B, G, R, x
// words, as the software picture and the launcher's banner keep them.
#pragma once

#include <windows.h>

inline BITMAPINFO top_down_32(int w, int h) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}
