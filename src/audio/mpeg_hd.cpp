/*
 * Replaces a game movie with an HD H.264 file from the host. mpeg_on_file_open_with arms a file
 * whose matching .pmf starts at the opened sector. mpeg_start_hd_decode then runs a thread that
 * reads the whole file, splits it at access unit delimiters and decodes pictures into a bounded
 * queue under g_hd.lock. Each picture the game decodes calls mpeg_hd_advance, which moves queued
 * pictures into held and then current for mpeg_hd_frame. A pre-warm thread can decode the opening
 * movie's start early, and the decode thread takes that over when the paths match.
 */
#include "audio/mpeg_hd.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <thread>

#include "audio/ffmpeg.h"
#include "audio/mpeg.h"
#include "runtime/dispatch.h"

namespace {

using Picture = std::vector<uint32_t>;
// Pixels in one full picture.
constexpr size_t kPictureWords = size_t{kHdWidth} * kHdHeight;

// Shared between the decode thread and the main thread under lock; wake signals new pictures, room
// in the queue or a stop.
struct HdShared {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<uint8_t> data;
  std::vector<size_t> offsets;
  std::deque<Picture> queue;
  bool stop = false, finished = false;
};

// Main-side state: held is the newest picture taken, current the one before it, and owed counts
// game pictures the queue could not yet match.
struct HdMain {
  std::wstring armed, decode_path;
  Picture current, held;
  int owed = 0;
  uint32_t counter = 0;
  bool active = false, has_picture = false;
  std::thread decoder;
};

// Filled only by the pre-warm thread until take_prewarm or exit joins it.
struct Prewarm {
  std::wstring path;
  std::vector<uint8_t> data;
  std::vector<size_t> offsets;
  std::deque<Picture> queue;
  H264Decoder* decoder = nullptr;
  size_t position = 0;
  std::thread thread;
};

HdShared g_hd;
HdMain g_main;
Prewarm g_pre;

// Emptied with its memory given back: assigning {} to a vector keeps its capacity.
template <typename Container>
void release(Container& c) {
  Container().swap(c);
}

// Counted by capacity, i.e. the memory actually held.
size_t file_bytes(const std::vector<uint8_t>& data, const std::vector<size_t>& offsets) {
  return data.capacity() + offsets.capacity() * sizeof(size_t);
}

size_t picture_bytes(const Picture& p) { return p.capacity() * sizeof(uint32_t); }

// Unit k runs from its offset to the next one, or to the end of the data for the last unit.
std::span<const uint8_t> unit_bytes(const std::vector<uint8_t>& data, const std::vector<size_t>& offsets, size_t k) {
  const size_t end = k + 1 < offsets.size() ? offsets[k + 1] : data.size();
  return {data.data() + offsets[k], end - offsets[k]};
}

// One unit into a fresh picture; empty when the unit gave none.
Picture decode_unit(H264Decoder* d, const std::vector<uint8_t>& data, const std::vector<size_t>& offsets, size_t k) {
  Picture p(kPictureWords, 0);
  const auto unit = unit_bytes(data, offsets, k);
  // Any result other than 1 means no picture, and the picture comes back empty.
  if (h264_dec_decode(d, unit.data(), unit.size(), p.data(), kHdWidth, kPixHost, kHdWidth, kHdHeight) != 1)
    p.clear();
  return p;
}

void decode_from(H264Decoder* d, size_t position) {
  for (size_t k = position;; k++) {
    {
      std::unique_lock<std::mutex> lock(g_hd.lock);
      // The wait lets the queue reach kHdQueueMax + 1 pictures before decoding pauses.
      g_hd.wake.wait(lock, [] { return g_hd.stop || g_hd.queue.size() <= kHdQueueMax; });
      if (g_hd.stop || k >= g_hd.offsets.size()) break;
    }
    // The data and offsets do not change while this thread runs.
    Picture p = decode_unit(d, g_hd.data, g_hd.offsets, k);
    if (p.empty()) continue;
    std::lock_guard<std::mutex> lock(g_hd.lock);
    g_hd.queue.push_back(std::move(p));
    g_hd.wake.notify_all();
  }
}

// A pre-warm is used only for the same path and at most once, because the path is cleared. Joining
// first makes its fields final. With no decoder the caller reads the file itself.
bool take_prewarm(const std::wstring& path, H264Decoder** decoder, size_t* position) {
  if (g_pre.path.empty() || g_pre.path != path) return false;
  if (g_pre.thread.joinable()) g_pre.thread.join();
  g_pre.path.clear();
  if (g_pre.decoder == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(g_hd.lock);
    // The queue already decoded carries over, and decoding continues from the pre-warm's position.
    g_hd.data = std::move(g_pre.data);
    g_hd.offsets = std::move(g_pre.offsets);
    g_hd.queue = std::move(g_pre.queue);
  }
  *decoder = g_pre.decoder;
  *position = g_pre.position;
  g_pre.decoder = nullptr;
  fprintf(stderr, "[mpeg] video substituto HD (pre-aquecido): %zu quadros (%ls)\n", g_hd.offsets.size(),
          path.c_str());
  return true;
}

void decode_thread(std::wstring path) {
  H264Decoder* decoder = nullptr;
  size_t position = 0;
  if (!take_prewarm(path, &decoder, &position)) {
    std::vector<uint8_t> data;
    std::vector<size_t> offsets;
    mpeg_read_h264_file(path, &data, &offsets);
    {
      std::lock_guard<std::mutex> lock(g_hd.lock);
      g_hd.data = std::move(data);
      g_hd.offsets = std::move(offsets);
    }
    fprintf(stderr, "[mpeg] video substituto HD: %zu quadros (%ls)\n", g_hd.offsets.size(), path.c_str());
    // A decoder is opened only when the file held at least one unit.
    if (!g_hd.offsets.empty()) decoder = h264_dec_open();
  }
  if (decoder) decode_from(decoder, position);
  h264_dec_free(decoder);
  std::lock_guard<std::mutex> lock(g_hd.lock);
  // finished lets mpeg_hd_advance stop owing pictures once the queue is empty.
  g_hd.finished = true;
  g_hd.wake.notify_all();
}

void prewarm_thread() {
  mpeg_read_h264_file(g_pre.path, &g_pre.data, &g_pre.offsets);
  if (!g_pre.offsets.empty()) g_pre.decoder = h264_dec_open();
  if (g_pre.decoder == nullptr) {
    // Nothing to take over: the movie reads its file again when it plays.
    release(g_pre.data);
    release(g_pre.offsets);
    return;
  }
  // Fills the queue to kHdQueueMax + 1 pictures, the same bound decode_from keeps.
  while (g_pre.position < g_pre.offsets.size() && g_pre.queue.size() <= kHdQueueMax) {
    Picture p = decode_unit(g_pre.decoder, g_pre.data, g_pre.offsets, g_pre.position++);
    if (!p.empty()) g_pre.queue.push_back(std::move(p));
  }
}

// Splits at either slash kind.
std::wstring file_name(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The file name without its extension, narrowed to 8-bit characters.
std::string movie_name(const std::wstring& path) {
  std::wstring name = file_name(path);
  const size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  std::string narrow;
  for (wchar_t ch : name) narrow += static_cast<char>(ch & 0xFF);
  return narrow;
}

// True when the name starts with "opening" in any letter case.
bool starts_with_opening(const std::wstring& path) {
  const std::wstring name = file_name(path);
  if (name.size() < 7) return false;
  for (size_t i = 0; i < 7; i++)
    if (towlower(name[i]) != static_cast<wint_t>(L"opening"[i])) return false;
  return true;
}

// Read on each call here, unlike the cached check in mpeg.cpp.
bool movies_off() { return getenv("HM_NO_MOVIES") != nullptr; }

std::vector<std::wstring> no_movie_files() { return {}; }
std::filesystem::path plain_path(const std::wstring& file) { return std::filesystem::path(file); }

}  // namespace

HdMovieSource g_hd_movie_source = {no_movie_files, plain_path};

// Finds H.264 access unit delimiters (00 00 01 09); a zero just before one is included. For
// example, 00 00 00 01 09 at byte 10 gives offset 10.
std::vector<size_t> h264_unit_offsets(const std::vector<uint8_t>& data) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i + 4 < data.size(); i++)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 9)
      offsets.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
  return offsets;
}

void mpeg_read_h264_file(const std::wstring& path, std::vector<uint8_t>* data, std::vector<size_t>* offsets) {
  data->clear();
  offsets->clear();
  std::error_code e;
  const std::filesystem::path p = g_hd_movie_source.host_path(path);
  const uintmax_t size = std::filesystem::file_size(p, e);
  std::ifstream in(p, std::ios::binary);
  // An error, an unopened file or a file over 2 GiB leaves both outputs empty.
  if (e || !in || size > (uintmax_t{1} << 31)) return;
  data->resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(data->data()), static_cast<std::streamsize>(size));
  // A short read leaves no data.
  if (static_cast<uintmax_t>(in.gcount()) != size) {
    data->clear();
    return;
  }
  *offsets = h264_unit_offsets(*data);
}

void mpeg_on_file_open_with(uint32_t first_sector, const DiscLookup& lookup) {
  for (const std::wstring& file : g_hd_movie_source.files()) {
    uint32_t sector = 0;
    // A later match overwrites an earlier armed file.
    if (lookup("PSP_GAME/USRDIR/movie/" + movie_name(file) + ".pmf", &sector) && sector == first_sector)
      g_main.armed = file;
  }
  // A movie already playing without HD restarts its decode with the newly armed file.
  if (mpeg_movie_playing() && !g_main.armed.empty() && !g_main.active) {
    mpeg_hd_stop();
    if (!g_main.armed.empty()) mpeg_start_hd_decode();
  }
}

bool mpeg_hd_armed() { return !g_main.armed.empty(); }
bool mpeg_hd_active() { return g_main.active; }
int mpeg_hd_owed() { return g_main.owed; }
size_t mpeg_hd_queued() {
  std::lock_guard<std::mutex> lock(g_hd.lock);
  return g_hd.queue.size();
}
size_t mpeg_prewarm_held_bytes() { return file_bytes(g_pre.data, g_pre.offsets); }
size_t mpeg_hd_held_bytes() {
  std::lock_guard<std::mutex> lock(g_hd.lock);
  size_t bytes = file_bytes(g_hd.data, g_hd.offsets) + picture_bytes(g_main.current) + picture_bytes(g_main.held);
  for (const Picture& p : g_hd.queue) bytes += picture_bytes(p);
  return bytes;
}
bool mpeg_hd_finished() {
  std::lock_guard<std::mutex> lock(g_hd.lock);
  return g_hd.finished;
}

// Consumes the armed path. Callers run mpeg_hd_stop first, because assigning over a joinable
// std::thread terminates the program.
void mpeg_start_hd_decode() {
  g_main.decode_path = g_main.armed;
  g_main.armed.clear();
  g_main.owed = 0;
  g_main.counter = 0;
  g_main.active = true;
  g_main.decoder = std::thread(decode_thread, g_main.decode_path);
}

// Signals under the lock so the waiting thread wakes, joins it, then empties every queue and
// picture. With no thread running it only resets.
void mpeg_hd_stop() {
  if (g_main.decoder.joinable()) {
    {
      std::lock_guard<std::mutex> lock(g_hd.lock);
      g_hd.stop = true;
      g_hd.wake.notify_all();
    }
    g_main.decoder.join();
  }
  std::lock_guard<std::mutex> lock(g_hd.lock);
  g_hd.stop = g_hd.finished = false;
  g_hd.queue.clear();
  release(g_hd.data);
  release(g_hd.offsets);
  g_main.active = g_main.has_picture = false;
  release(g_main.current);
  release(g_main.held);
}

void mpeg_hd_advance() {
  std::lock_guard<std::mutex> lock(g_hd.lock);
  // One more picture owed per game picture. For example, owed 2 with 1 queued takes one picture
  // and leaves 1 owed.
  g_main.owed++;
  bool took = false;
  while (g_main.owed > 0 && !g_hd.queue.empty()) {
    g_main.current = std::move(g_main.held);
    g_main.held = std::move(g_hd.queue.front());
    g_hd.queue.pop_front();
    g_main.owed--;
    took = true;
  }
  if (took) {
    // Taking pictures frees queue room, so the decode thread is woken.
    g_hd.wake.notify_all();
    if (!g_main.current.empty()) {
      g_main.counter++;
      g_main.has_picture = true;
    }
  }
  // Once decoding has finished and nothing is queued, the debt is dropped.
  if (g_hd.finished && g_hd.queue.empty()) g_main.owed = 0;
}

bool mpeg_hd_frame(HdFrame* frame) {
  if (!g_main.active || !g_main.has_picture || g_main.current.empty()) return false;
  // The pointer stays valid only until the next advance or stop.
  frame->pixels = g_main.current.data();
  frame->width = kHdWidth;
  frame->height = kHdHeight;
  frame->number = g_main.counter;
  return true;
}

// Pre-warms only the first file whose name starts with "opening".
void mpeg_prewarm_opening() {
  if (movies_off()) return;
  for (const std::wstring& file : g_hd_movie_source.files()) {
    if (!starts_with_opening(file)) continue;
    g_pre.path = file;
    g_pre.thread = std::thread(prewarm_thread);
    return;
  }
}

namespace {
// The decode and pre-warm threads end before the process does.
void stop_threads_at_exit() {
  // Also frees a pre-warm decoder that no movie took over.
  mpeg_hd_stop();
  if (g_pre.thread.joinable()) g_pre.thread.join();
  h264_dec_free(g_pre.decoder);
  g_pre.decoder = nullptr;
}
void register_hd_exit() { atexit(stop_threads_at_exit); }
HM_STARTUP(register_hd_exit);
}  // namespace
