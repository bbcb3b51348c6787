/*
 * Decides at each frame step whether to capture the presented picture, and writes captures in the
 * background. cap_decide picks a kind from a pending mark, a scheduled scene, a slow step or the
 * period. The caller then passes the pixels to cap_salvar, which drops periodic shots like the
 * last one, scales and reorders pixels, names the file and detaches a writer thread. Each writer
 * saves through g_image_save and appends an index line. Writers touch only their job, the index
 * file under g_index_lock and the atomic counter; all other state belongs to the calling thread.
 */
#include "host/captures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/diag_session.h"
#include "host/window_state.h"
#include "runtime/dispatch.h"
#include "textures/image_io.h"

namespace {
#ifdef _WIN32
// PNG for marks and JPEG for the others, both through the Windows imaging writers.
bool wic_save(const std::string& path, bool png, u32 width, u32 height, const u32* rgba) {
  return png ? wic_save_png(path, width, height, rgba) : wic_save_jpeg(path, width, height, rgba);
}
#else
// Left null, every write fails and is logged unless a writer is installed.
constexpr ImageSaveFn wic_save = nullptr;  // tests install their own writer
#endif
}  // namespace

ImageSaveFn g_image_save = wic_save;
bool g_cap_enabled = false;
// Raised before each writer thread starts and lowered when it ends, so 0 means nothing is still
// being written.
std::atomic<int> g_cap_pending_writers{0};
bool g_mark_capture_pending = false;
int g_mark_followups = 0;
u64 g_mark_followup_frame = 0;
u64 g_cap_last_tick = 0;
u64 g_cap_saved_tick = 0;

namespace {

// Frame steps between a module load and its "cena" capture.
constexpr u64 kSceneDelay = 45;
// A step is slow when two decisions are more than 250 ms apart. A slow capture also needs 5 s
// since the last capture attempt.
constexpr u64 kSlowStepMs = 250, kSlowGapMs = 5000;
// A periodic shot within this signature distance of the last saved one is skipped. The skip lasts
// only while the last save is under 60000 ms old, so a still picture is saved about once a minute.
constexpr int kSameDistance = 287;
constexpr u64 kSameOverrideMs = 59999;
// Pictures smaller than this on either side are ignored.
constexpr int kMinSide = 16;
constexpr int kMaxSavedWidth = 960;
// Frame steps between mark follow-ups.
constexpr u64 kFollowupGap = 10;
// 86400 s × 1000 still fits in an int.
constexpr int kMaxPeriodS = 86400;

// loaded guards cap_config, and start_tick is the base of the index milliseconds. files holds
// non-mark paths, oldest first, for rotation; count numbers every file, marks included.
struct CapState {
  bool loaded = false;
  u64 start_tick = 0;
  int interval_ms = 4000;
  int max_files = 900;
  u64 scene_due = 0;
  u64 prev_check = 0;
  bool have_signature = false;
  CapSignature signature{};
  std::string dir;
  u32 count = 0;
  std::deque<std::string> files;
};
CapState g_cs;
std::mutex g_index_lock;

// Steady clock, so wall-clock changes do not disturb periods.
u64 tick_ms() {
  return (u64)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Builds the path from UTF-8 bytes, so non-ASCII folder names open correctly on Windows.
std::filesystem::path u8path(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

// Owns its pixel copy, so the thread never touches the caller's frame buffer.
struct CaptureJob {
  std::shared_ptr<std::vector<u32>> rgba;
  std::string path, name, kind, index;
  u64 frame = 0, ms = 0;
  bool png = false;
  int width = 0, height = 0;
};

// The lock serialises concurrent writers; the file is reopened in append mode for each line.
void append_index(const std::string& index, const std::string& line) {
  std::lock_guard<std::mutex> lock(g_index_lock);
  FILE* f = cap_open_file(index, "ab");
  if (!f) return;
  fwrite(line.data(), 1, line.size(), f);
  fclose(f);
}

// An index line is written only for an image that was saved. The counter drops on both paths.
void write_capture(const CaptureJob& job) {
  const bool ok = g_image_save && g_image_save(job.path, job.png, (u32)job.width, (u32)job.height, job.rgba->data());
  if (ok) {
    append_index(job.index, cap_index_line(job.name, job.frame, job.ms, job.kind.c_str(), job.width, job.height));
    if (job.png) fprintf(stderr, "[captura] %s gravada (marca)\n", job.name.c_str());
  } else {
    fprintf(stderr, "[captura] falha ao gravar %s\n", job.name.c_str());
  }
  g_cap_pending_writers--;
}

// Full size for marks; the others at most 960 wide by taking every b-th pixel.
std::shared_ptr<std::vector<u32>> saved_pixels(const u32* px, int w, int h, bool full, int* out_w, int* out_h) {
  // b rounds w / 960 up: 1920 gives b 2 and 960 wide, 1280 gives 640, and 961 gives 480. Height
  // shares b, which keeps the aspect. Pixels are picked, not averaged.
  const int b = full ? 1 : (w + kMaxSavedWidth - 1) / kMaxSavedWidth;
  *out_w = w / b;
  *out_h = h / b;
  auto out = std::make_shared<std::vector<u32>>((size_t)*out_w * *out_h);
  for (int y = 0; y < *out_h; y++)
    for (int x = 0; x < *out_w; x++) {
      const u32 p = px[(size_t)y * b * w + (size_t)x * b];
      (*out)[(size_t)y * *out_w + x] = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16) | 0xFF000000u;
    }
  return out;
}

void rotate_files() {
  // Deletes the oldest files until at most max_files remain. A failed removal is ignored and still
  // dropped from the list. Marks never enter the list, so they are never removed.
  while (g_cs.files.size() > (size_t)g_cs.max_files) {
    std::error_code ec;
    std::filesystem::remove(u8path(g_cs.files.front()), ec);
    g_cs.files.pop_front();
  }
}

}  // namespace

CapSettings cap_settings_from(const char* capturas, const char* capturas_max) {
  CapSettings s;
  // Only exactly "0" disables, so "00" or "abc" enable captures with the default period.
  s.enabled = capturas && capturas[0] && strcmp(capturas, "0") != 0;
  // A period beyond a day is taken as a day: the milliseconds must fit.
  if (capturas && atoi(capturas) > 1) s.interval_ms = std::min(atoi(capturas), kMaxPeriodS) * 1000;
  // Values below 20 keep the default of 900.
  if (capturas_max && atoi(capturas_max) >= 20) s.max_files = atoi(capturas_max);
  return s;
}

void cap_config() {
  // Reads the environment once; cap_reset clears the flag so the next call reads it again.
  if (g_cs.loaded) return;
  g_cs.loaded = true;
  g_cs.start_tick = tick_ms();
  const CapSettings s = cap_settings_from(getenv("HM_CAPTURAS"), getenv("HM_CAPTURAS_MAX"));
  g_cap_enabled = s.enabled;
  g_cs.interval_ms = s.interval_ms;
  g_cs.max_files = s.max_files;
}

void cap_toggle() {
  cap_config();
  g_cap_enabled = !g_cap_enabled;
  fprintf(stderr, "[captura] modo diagnostico %s (a cada %d s, F8 marca o quadro atual)\n",
          g_cap_enabled ? "LIGADO" : "desligado", g_cs.interval_ms / 1000);
}

void cap_schedule_scene() {
  cap_config();
  // A later module moves the due frame, so only the latest scene is kept.
  if (g_cap_enabled) g_cs.scene_due = current_frame() + kSceneDelay;
}

// A new module is a new scene of the game: worth a capture.
static void capture_new_scenes() { g_on_named_module = cap_schedule_scene; }
HM_STARTUP(capture_new_scenes);

const char* cap_decide_at(u64 frame, u64 now) {
  // While follow-ups remain, each one becomes a mark request once the frame is reached, and the
  // next follows 10 frames later.
  if (g_mark_followups != 0 && frame >= g_mark_followup_frame) {
    g_mark_capture_pending = true;
    g_mark_followups--;
    g_mark_followup_frame = frame + kFollowupGap;
  }
  cap_config();
  // Measured between consecutive calls, so the first call is never slow.
  const bool slow = g_cs.prev_check != 0 && now - g_cs.prev_check > kSlowStepMs;
  g_cs.prev_check = now;
  // Marks come first and are taken even with captures off; then scene, slow step and period.
  if (g_mark_capture_pending) return "marca";
  if (!g_cap_enabled) return nullptr;
  // The scene stays due until cap_salvar_at clears it for "cena", so it is returned every step
  // until a picture passes the size check.
  if (g_cs.scene_due != 0 && frame >= g_cs.scene_due) return "cena";
  if (slow && now - g_cap_last_tick > kSlowGapMs) return "lento";
  if (now - g_cap_last_tick >= (u64)g_cs.interval_ms) return "periodico";
  return nullptr;
}

const char* cap_decide(u64 frame) { return cap_decide_at(frame, tick_ms()); }

// Splits the picture into 16 × 9 cells and averages every 4th pixel in each direction. Luminance
// weighs G 59, R 30 and B 11 percent of 0x00RRGGBB. A cell with no samples, as when w < 16 or h <
// 9, is 0.
CapSignature cap_signature(const u32* px, int w, int h) {
  CapSignature sig{};
  for (int r = 0; r < 9; r++)
    for (int c = 0; c < 16; c++) {
      const int x0 = c * w / 16, x1 = (c + 1) * w / 16, y0 = r * h / 9, y1 = (r + 1) * h / 9;
      u64 sum = 0, n = 0;
      for (int y = y0; y < y1; y += 4)
        for (int x = x0; x < x1; x += 4) {
          const u32 p = px[(size_t)y * w + x];
          sum += (59 * ((p >> 8) & 0xFF) + 30 * ((p >> 16) & 0xFF) + 11 * (p & 0xFF)) / 100;
          n++;
        }
      sig[(size_t)r * 16 + c] = n ? (u8)(sum / n) : 0;
    }
  return sig;
}

// Sum of per-cell absolute differences, at most 144 × 255 = 36720.
int cap_distance(const CapSignature& a, const CapSignature& b) {
  int d = 0;
  for (size_t i = 0; i < a.size(); i++) d += std::abs((int)a[i] - (int)b[i]);
  return d;
}

// Number 7, frame 1234 and "cena" give "00007_q1234_cena.jpg".
std::string cap_file_name(u32 number, u64 frame, const char* kind) {
  char name[128];
  snprintf(name, sizeof name, "%05u_q%llu_%s.%s", number, (unsigned long long)frame, kind,
           strcmp(kind, "marca") == 0 ? "png" : "jpg");
  return name;
}

// Tab-separated fields: name, frame, ms since the first cap_config, kind, and WIDTHxHEIGHT.
std::string cap_index_line(const std::string& name, u64 frame, u64 ms, const char* kind, int width, int height) {
  char line[512];
  snprintf(line, sizeof line, "%s%c%llu%c%llu%c%s%c%dx%d%c", name.c_str(), '\t', (unsigned long long)frame, '\t',
           (unsigned long long)ms, '\t', kind, '\t', width, height, '\n');
  return line;
}

FILE* cap_open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
  // The mode string is widened unit by unit for _wfopen.
  return _wfopen(u8path(path).c_str(), std::wstring(mode, mode + strlen(mode)).c_str());
#else
  return fopen(path.c_str(), mode);
#endif
}

std::string cap_folder() {
  // The folder is fixed on first use. It is created again on each call, and errors are ignored.
  if (g_cs.dir.empty()) g_cs.dir = session_prefix() + "_capturas/";
  std::error_code ec;
  std::filesystem::create_directories(u8path(g_cs.dir), ec);
  return g_cs.dir;
}

void cap_salvar_at(const char* kind, const u32* pixels, int width, int height, u64 now) {
  // Rejected pictures change nothing, including g_cap_last_tick, so slow and periodic captures are
  // asked for again next step.
  if (!pixels || width < kMinSide || height < kMinSide) return;
  // Set before the similarity test, so a skipped periodic shot still restarts the period.
  g_cap_last_tick = now;
  const bool mark = strcmp(kind, "marca") == 0;
  if (strcmp(kind, "cena") == 0) g_cs.scene_due = 0;
  const CapSignature sig = cap_signature(pixels, width, height);
  // Only periodic shots are compared, and the reference signature changes only when a capture is
  // saved.
  if (g_cs.have_signature && strcmp(kind, "periodico") == 0 && cap_distance(sig, g_cs.signature) <= kSameDistance &&
      now - g_cap_saved_tick <= kSameOverrideMs)
    return;
  g_cs.signature = sig;
  g_cs.have_signature = true;
  g_cap_saved_tick = now;
  const std::string dir = cap_folder();
  CaptureJob job;
  job.rgba = saved_pixels(pixels, width, height, mark, &job.width, &job.height);
  // The count rises before naming, so the first file is 00001.
  job.name = cap_file_name(++g_cs.count, current_frame(), kind);
  job.path = dir + job.name;
  job.index = dir + "indice.tsv";
  job.kind = kind;
  job.frame = current_frame();
  job.ms = now - g_cs.start_tick;
  job.png = mark;
  // Copied because job is moved into the thread.
  const std::string path = job.path;
  g_cap_pending_writers++;
  std::thread(write_capture, std::move(job)).detach();
  // A mark clears its request and stays out of rotation.
  if (mark) {
    g_mark_capture_pending = false;
    return;
  }
  g_cs.files.push_back(path);
  rotate_files();
}

void cap_salvar(const char* kind, const u32* pixels, int width, int height) {
  cap_salvar_at(kind, pixels, width, height, tick_ms());
}

void cap_reset() {
  g_cs = CapState{};
  g_cap_enabled = false;
  g_mark_capture_pending = false;
  g_mark_followups = 0;
  g_mark_followup_frame = 0;
  g_cap_last_tick = g_cap_saved_tick = 0;
}

u32 cap_count() { return g_cs.count; }
size_t cap_file_count() { return g_cs.files.size(); }
