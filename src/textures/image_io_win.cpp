/*
 * Implements the image I/O declarations on top of WIC. Every entry point first gets the calling
 * thread's factory from wic_factory, which creates it at most once per thread. Loading decodes
 * frame 0 through a format converter straight into R, G, B, A words. Saving goes through wic_save,
 * which opens a file stream, builds one encoder frame, converts the words to the encoder's byte
 * order and commits. COM objects are held in ComRef, so each early return releases whatever was
 * created before it.
 */
#include "textures/image_io.h"

#include <windows.h>
#include <wincodec.h>

#include "runtime/host_helpers.h"

namespace {

// Releases a COM pointer when it leaves scope, so every path lets go of every object.
template <class T>
struct ComRef {
  // Null until out() is passed to a creating call; only a non-null pointer is released.
  T* p = nullptr;
  ComRef() = default;
  // Copying is deleted so one object is never released twice.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

struct WicFactory {
  // Set on the first wic_factory call whatever its outcome, so a failed creation is not attempted
  // again on this thread.
  bool tried = false;
  IWICImagingFactory* factory = nullptr;  // kept for the thread's life
};
thread_local WicFactory t_wic;

// What one saver writes: container, requested pixel format and bytes per pixel.
struct SaveKind {
  const GUID* container;
  const GUID* format;
  uint32_t bytes_per_pixel;
  // When set, the encoder options get ImageQuality before the frame is initialized.
  bool jpeg_quality;
};

// R, G, B, A words to the byte order the encoder asked for (B, G, R[, A]).
std::vector<uint8_t> to_bgr_bytes(const uint32_t* pixels, size_t count, uint32_t bytes_per_pixel) {
  std::vector<uint8_t> out(count * bytes_per_pixel);
  uint8_t* o = out.data();
  for (size_t i = 0; i < count; i++, o += bytes_per_pixel) {
    uint32_t w = pixels[i];
    o[0] = uint8_t(w >> 16);
    o[1] = uint8_t(w >> 8);
    o[2] = uint8_t(w);
    if (bytes_per_pixel == 4) o[3] = uint8_t(w >> 24);
  }
  return out;
}

void set_jpeg_quality(IPropertyBag2* bag) {
  PROPBAG2 option{};
  // Only one option is written, named by its string, with the quality passed as a 32-bit float
  // (VT_R4).
  option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R4;
  value.fltVal = 0.9f;
  bag->Write(1, &option, &value);  // an encoder without the option still saves
}

bool wic_save(const std::string& path, uint32_t width, uint32_t height, const uint32_t* pixels, const SaveKind& kind) {
  IWICImagingFactory* factory = wic_factory();
  if (!factory || path.empty() || !pixels) return false;
  const std::wstring wpath = utf8_to_wide(path);
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapEncoder> encoder;
  ComRef<IWICBitmapFrameEncode> frame;
  ComRef<IPropertyBag2> bag;
  // Each step needs the one before it: the encoder writes into the stream and hands out the frame
  // together with its option bag.
  if (FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromFilename(wpath.c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(*kind.container, nullptr, encoder.out())) ||
      FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.out(), bag.out())))
    return false;
  // The options must be written before frame->Initialize consumes the bag.
  if (kind.jpeg_quality && bag.p) set_jpeg_quality(bag.p);
  WICPixelFormatGUID format = *kind.format;
  // SetPixelFormat may replace the format with another one the encoder supports; any change fails
  // the save, because the bytes are only ever built in the requested layout.
  if (FAILED(frame->Initialize(bag.p)) || FAILED(frame->SetSize(width, height)) ||
      FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, *kind.format))
    return false;
  const uint64_t stride = uint64_t(width) * kind.bytes_per_pixel;
  const uint64_t size = stride * height;
  // WritePixels takes 32-bit sizes; a 65536 x 65536 PNG would need 16 GiB and is refused here.
  if (size > UINT32_MAX) return false;
  std::vector<uint8_t> bytes = to_bgr_bytes(pixels, size_t(width) * height, kind.bytes_per_pixel);
  if (FAILED(frame->WritePixels(height, UINT(stride), UINT(size), bytes.data()))) return false;
  // The frame is committed before the encoder, whose commit finishes the file.
  return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

IWICImagingFactory* wic_factory() {
  if (t_wic.tried) return t_wic.factory;
  t_wic.tried = true;
  // The return value is not checked; CoCreateInstance below decides whether the thread gets a
  // factory.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // another apartment already joined is fine
  IWICImagingFactory* f = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&f))))
    t_wic.factory = f;
  return t_wic.factory;
}

bool wic_load_rgba(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels) {
  IWICImagingFactory* factory = wic_factory();
  if (!factory || path.empty()) return false;
  const std::wstring wpath = utf8_to_wide(path);
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
  UINT w = 0, h = 0;
  if (FAILED(factory->CreateDecoderFromFilename(wpath.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&w, &h)))
    return false;
  // Checked before any pixel is converted, so the largest accepted frame is 16384 x 16384 x 4
  // bytes = 1 GiB, which fits the UINT buffer size passed to CopyPixels.
  if (w < 1 || h < 1 || w > kImageMaxSide || h > kImageMaxSide) return false;
  ComRef<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return false;
  // Decoded into a vector of its own and handed over whole: a failing decode
  // leaves the caller's pixels as they were.
  std::vector<uint32_t> decoded(size_t(w) * h);
  // The stride is w * 4 with no padding, so the rows land back to back in the words.
  if (FAILED(converter->CopyPixels(nullptr, w * 4, UINT(uint64_t(w) * h * 4),
                                   reinterpret_cast<BYTE*>(decoded.data()))))
    return false;
  pixels->swap(decoded);
  *width = w;
  *height = h;
  return true;
}

bool wic_save_png(const std::string& path, uint32_t width, uint32_t height, const uint32_t* pixels) {
  // PNG keeps alpha: four bytes per pixel in B, G, R, A order.
  return wic_save(path, width, height, pixels,
                  {&GUID_ContainerFormatPng, &GUID_WICPixelFormat32bppBGRA, 4, false});
}

bool wic_save_jpeg(const std::string& path, uint32_t width, uint32_t height, const uint32_t* pixels) {
  // JPEG takes three bytes in B, G, R order; to_bgr_bytes leaves alpha out.
  return wic_save(path, width, height, pixels,
                  {&GUID_ContainerFormatJpeg, &GUID_WICPixelFormat24bppBGR, 3, true});
}
