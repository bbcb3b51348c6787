// Loads avcodec and avutil by versioned name and binds the decoders' entry points.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "audio/ffmpeg.h"
#include "runtime/dispatch.h"
#include "runtime/host_helpers.h"

namespace {

// Tried when the normal search path finds nothing: the libraries beside the
// program in a folder of their own. The altered search path needs a full path
// (a relative one would resolve from the working folder).
HMODULE load_from_fallback(const char* name) {
  const std::wstring folder = exe_dir();
  // With no program folder known there is nothing to try.
  if (folder.empty()) return nullptr;
  // The narrow name is widened byte by byte, which suits the plain ASCII library names built
  // below.
  const std::wstring path = folder + L"ffmpeg\\" + std::wstring(name, name + strlen(name));
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename T>
bool bind(HMODULE lib, const char* name, T* slot, bool required = true) {
  *slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
  // An optional entry point may stay null without failing the bind.
  if (*slot == nullptr && required) {
    fprintf(stderr, "[atrac] falta %s\n", name);
    return false;
  }
  return true;
}

bool bind_ffmpeg(FfApi* api) {
  char codec_name[32], util_name[32];
  // The names come from the headers' major versions, so the loaded libraries match the structures
  // compiled against.
  snprintf(codec_name, sizeof codec_name, "avcodec-%d.dll", LIBAVCODEC_VERSION_MAJOR);
  snprintf(util_name, sizeof util_name, "avutil-%d.dll", LIBAVUTIL_VERSION_MAJOR);
  HMODULE codec = LoadLibraryA(codec_name);
  // avutil is taken from wherever avcodec loaded, so both come from the search path or both from
  // the fallback folder.
  HMODULE util = codec ? LoadLibraryA(util_name) : nullptr;
  if (codec == nullptr) {
    codec = load_from_fallback(codec_name);
    util = codec ? load_from_fallback(util_name) : nullptr;
  }
  if (codec == nullptr || util == nullptr) {
    fprintf(stderr, "[atrac] %s nao encontrado: musica, vozes e efeitos ATRAC ficam em silencio\n", codec_name);
    return false;
  }
  // The && chain stops at the first missing required entry; av_free is optional.
  const bool ok = bind(codec, "avcodec_find_decoder", &api->find_decoder) &&
                  bind(codec, "avcodec_alloc_context3", &api->alloc_context3) &&
                  bind(codec, "avcodec_open2", &api->open2) &&
                  bind(codec, "avcodec_send_packet", &api->send_packet) &&
                  bind(codec, "avcodec_receive_frame", &api->receive_frame) &&
                  bind(codec, "avcodec_flush_buffers", &api->flush_buffers) &&
                  bind(codec, "avcodec_free_context", &api->free_context) &&
                  bind(codec, "av_packet_alloc", &api->packet_alloc) &&
                  bind(codec, "av_packet_free", &api->packet_free) &&
                  bind(util, "av_frame_alloc", &api->frame_alloc) && bind(util, "av_frame_free", &api->frame_free) &&
                  bind(util, "av_mallocz", &api->mallocz) &&
                  bind(util, "av_channel_layout_default", &api->channel_layout_default) &&
                  bind(util, "av_free", &api->free, false);
  if (!ok) return false;
  fprintf(stderr, "[atrac] decodificador FFmpeg carregado (%s)\n", codec_name);
  return true;
}

// Only installs the binder; the libraries load on the first ffmpeg_load.
void install_binder() { g_ff_binder = bind_ffmpeg; }
HM_STARTUP(install_binder);

}  // namespace

void ffmpeg_preload() {
  // Detached, so the thread outlives this call.
  std::thread([] {
    // The lower priority keeps loading from competing with the main thread.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    // Holding the mutex makes an open on another thread wait for this load instead of racing it.
    std::lock_guard<std::mutex> lock(g_ff_mutex);
    ffmpeg_load();
  }).detach();
}
