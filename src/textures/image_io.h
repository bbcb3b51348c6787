// Image files through the Windows Imaging Component: PNG (and whatever else WIC
// reads) into RGBA pixels, and RGBA pixels out as PNG or JPEG. Callable from any
// thread: each thread keeps its own WIC factory. Windows build only.
//
// Pixels are width x height words, rows top to bottom without gaps, bytes
// R, G, B, A in memory order (red in the lowest byte of the word).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Largest width or height wic_load_rgba accepts.
inline constexpr uint32_t kImageMaxSide = 16384;

#ifdef _WIN32
struct IWICImagingFactory;

// The thread's factory, created on its first call (null when COM or WIC is
// unavailable; not retried on that thread).
IWICImagingFactory* wic_factory();

// Decodes frame 0 of a UTF-8 path. Width, height and pixels are written only on
// success; a side outside 1..16384 fails before anything is decoded.
bool wic_load_rgba(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels);

// Write the pixels as a PNG (alpha kept) or a JPEG of quality 0.9 (alpha dropped).
// A failure may leave a partial file at the path.
bool wic_save_png(const std::string& path, uint32_t width, uint32_t height, const uint32_t* pixels);
bool wic_save_jpeg(const std::string& path, uint32_t width, uint32_t height, const uint32_t* pixels);
#endif
