/*
 * Keeps the latest presents in a ring and writes them out on request or automatically.
 * seq_on_present, reached through the present hook, has the GPU back end store the image in a slot
 * and records kind, suspension, time and frame here. count, an atomic total of presents, picks the
 * slot. seq_gravar copies the ring under the GPU lock and hands the frames to a detached thread
 * that writes PNGs and an index. With HM_SEQ_AUTO set, seq_file_append adds thumbnail records to
 * one file every kSeqAutoBlock presents, and seq_quit_tail adds the remainder.
 */
#include "host/sequences.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "gpu/gpu.h"
#include "gpu/pacing_hooks.h"
#include "host/captures.h"
#include "host/ritmo.h"
#include "host/ritmo_load.h"
#include "host/window_state.h"
#include "runtime/dispatch.h"

namespace {

// Ring length when HM_SEQ_RING is unset, and its ceiling.
constexpr int kRingDefault = 360, kRingMax = 600;

struct SeqFrame {
  SeqRingEntry entry;
  int width = 0, height = 0;
  std::vector<u32> pixels;
};

struct SeqState {
  bool configured = false;
  int length = 0;
  std::string auto_path;
  std::vector<SeqRingEntry> ring;
  // Total presents ever made; present i lives in slot i mod length.
  std::atomic<u64> count{0};
  u32 number = 0;
  FILE* file = nullptr;
};
SeqState g_seq;

void configure() {
  if (g_seq.configured) return;
  g_seq.configured = true;
  // A length of 0 turns both the ring and the file off.
  g_seq.length = seq_ring_length_from(getenv("HM_SEQ_RING"));
  const char* p = getenv("HM_SEQ_AUTO");
  g_seq.auto_path = p ? p : "";
  g_seq.ring.assign((size_t)g_seq.length, SeqRingEntry{});
}

double now_ms() { return qpc_to_ms(qpc_now()); }

// The bytes are taken as UTF-8, so non-ASCII folder names keep their meaning.
std::filesystem::path u8path(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }


void put32(std::vector<u8>* out, size_t at, u32 v) {
  // Little-endian, low byte first.
  for (int i = 0; i < 4; i++) (*out)[at + i] = (u8)(v >> (8 * i));
}

// Present i of the ring, image and entry copied under one hold of the GPU
// lock (the present thread rewrites both under it); false when the slot is
// empty or a later present has reused it.
bool read_present(u64 i, SeqFrame* f) {
  const u64 len = (u64)g_seq.length;
  gpu_lock();
  // Present i is still in its slot while count is at most i + length. Example: with length 360,
  // present 10 is readable up to count 370, and present 370 then reuses slot 10.
  bool ok = gpu_ring_read((int)(i % len), &f->pixels, &f->width, &f->height) && g_seq.count.load() <= i + len;
  if (ok) f->entry = g_seq.ring[(size_t)(i % len)];
  gpu_unlock();
  return ok;
}

void write_sequence(std::shared_ptr<std::vector<SeqFrame>> frames, std::string folder, u32 number) {
  // Runs on the detached thread and writes one PNG and one index line per frame.
  FILE* index = cap_open_file(folder + "indice.tsv", "wb");
  if (index) fprintf(index, "#indice%ctipo%cms%carquivo%c60fps_suspenso%cquadro%c", '\t', '\t', '\t', '\t', '\t', '\n');
  u32 pos = 0;
  for (const SeqFrame& f : *frames) {
    const SeqRingEntry& e = f.entry;
    const std::string name = seq_frame_name(pos, (char)e.kind, e.ms);
    if (g_image_save) g_image_save(folder + name, true, (u32)f.width, (u32)f.height, f.pixels.data());
    if (index)
      fprintf(index, "%u%c%c%c%.2f%c%s%c%d%c%llu%c", pos, '\t', e.kind, '\t', e.ms, '\t', name.c_str(), '\t',
              e.suspended, '\t', (unsigned long long)e.frame, '\n');
    pos++;
  }
  if (index) fclose(index);
  fprintf(stderr, "[captura] sequencia %u gravada: %u quadros em seq_%u\n", number, (u32)frames->size(), number);
  // Balances the increment made before the thread started.
  g_cap_pending_writers--;
}

}  // namespace

int seq_ring_length_from(const char* env) {
  if (!env) return kRingDefault;
  const long v = strtol(env, nullptr, 10);
  // Values below 1, including text strtol cannot read, disable the ring; 600 and above give 600.
  if (v < 1) return 0;
  return v > kRingMax - 1 ? kRingMax : (int)v;
}

void seq_on_present(s32 target, bool intermediate) {
  configure();
  // Presents are not recorded when the ring is off or the present has no target.
  if (g_seq.length == 0 || target < 0) return;
  const u64 n = g_seq.count.load();
  const int slot = (int)(n % (u64)g_seq.length);
  // Nothing is recorded or counted when the back end cannot store the image.
  if (!gpu_ring_store((u32)target, slot, g_seq.length)) return;
  g_seq.ring[(size_t)slot] = SeqRingEntry{(u8)(intermediate ? 'M' : 'R'), (u8)(ritmo_suspended() ? 1 : 0), now_ms(),
                                          current_frame()};
  // count advances only after the entry is written.
  g_seq.count.store(n + 1);
  // Each full block of presents is appended to the auto file from the presenting thread.
  if (!g_seq.auto_path.empty() && (n + 1) % kSeqAutoBlock == 0) seq_file_append(kSeqAutoBlock);
}

void seq_gravar(const char* label) {
  configure();
  const u64 count = g_seq.count.load();
  if (g_seq.length == 0 || count == 0) return;
  const u64 len = (u64)g_seq.length;
  // The oldest present still in the ring: count 1000 and length 360 give 640; with fewer presents
  // than the length, 0.
  const u64 first = count - std::min(len, count);
  const double t0 = now_ms();
  auto frames = std::make_shared<std::vector<SeqFrame>>();
  for (u64 i = first; i < count; i++) {
    SeqFrame f;
    if (!read_present(i, &f)) continue;
    // Forces every pixel's alpha to opaque.
    for (u32& p : f.pixels) p |= 0xFF000000u;
    frames->push_back(std::move(f));
  }
  if (frames->empty()) return;
  // Times count from the oldest frame kept.
  const double base = frames->front().entry.ms;
  for (SeqFrame& f : *frames) f.entry.ms -= base;
  const u32 number = ++g_seq.number;
  char sub[32];
  snprintf(sub, sizeof sub, "seq_%u/", number);
  const std::string folder = cap_folder() + sub;
  std::error_code ec;
  // create_directories reports errors in ec instead of throwing, and they are not checked here.
  std::filesystem::create_directories(u8path(folder), ec);
  fprintf(stderr,
          "[captura] sequencia %u (%s, quadro %llu): os %u quadros apresentados antes deste ponto (%.0f ms), lidos em "
          "%.0f ms; gravando em seq_%u\n",
          number, label, (unsigned long long)current_frame(), (u32)frames->size(), frames->back().entry.ms, now_ms() - t0,
          number);
  // Counted before the writer starts; write_sequence lowers it at the end.
  g_cap_pending_writers++;
  std::thread(write_sequence, frames, folder, number).detach();
}

std::vector<u8> seq_file_header() {
  // 15 bytes: a 7-byte tag, then the thumbnail width and height, little-endian.
  std::vector<u8> h(15, 0);
  memcpy(h.data(), "HMSEQ1\n", 7);
  put32(&h, 7, kSeqThumbW);
  put32(&h, 11, kSeqThumbH);
  return h;
}

void seq_thumbnail(const u32* rgba, int w, int h, u8* out) {
  for (int y = 0; y < kSeqThumbH; y++) {
    // Box filter: each thumbnail pixel averages its source rectangle. The max with y0 + 1 (and x0
    // + 1) keeps at least one source row and column when the image is smaller than the thumbnail.
    const int y0 = y * h / kSeqThumbH, y1 = std::max(y0 + 1, (y + 1) * h / kSeqThumbH);
    for (int x = 0; x < kSeqThumbW; x++) {
      const int x0 = x * w / kSeqThumbW, x1 = std::max(x0 + 1, (x + 1) * w / kSeqThumbW);
      u64 sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; sy++)
        for (int sx = x0; sx < x1; sx++) {
          const u32 p = rgba[(size_t)sy * w + sx];
          // Only bytes 0..2 of each pixel are summed; alpha is dropped.
          for (int c = 0; c < 3; c++) sum[c] += (p >> (8 * c)) & 0xFF;
        }
      const u64 n = (u64)(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; c++) *out++ = (u8)(sum[c] / n);
    }
  }
}

std::vector<u8> seq_record(const SeqRingEntry& e, const u32* rgba, int width, int height) {
  // Layout: kind, suspended, two zero bytes, ms as a float in native byte order, frame in 8
  // little-endian bytes, and the thumbnail from byte 16.
  std::vector<u8> r(kSeqRecordBytes, 0);
  r[0] = e.kind;
  r[1] = e.suspended;
  const float ms = (float)e.ms;
  memcpy(&r[4], &ms, 4);
  for (int i = 0; i < 8; i++) r[8 + i] = (u8)(e.frame >> (8 * i));
  seq_thumbnail(rgba, width, height, &r[16]);
  return r;
}

std::string seq_frame_name(u32 position, char kind, double ms) {
  char name[64];
  // Example: position 7, kind 'M' and 12.5 ms give 007_M_0012.50.png.
  snprintf(name, sizeof name, "%03u_%c_%07.2f.png", position, kind, ms);
  return name;
}

void seq_file_append(u32 n) {
  configure();
  if (g_seq.length == 0 || g_seq.auto_path.empty() || n == 0) return;
  // The file is opened, and its header written, on first use.
  if (!g_seq.file) {
    g_seq.file = cap_open_file(g_seq.auto_path, "wb");
    if (!g_seq.file) return;
    const std::vector<u8> h = seq_file_header();
    fwrite(h.data(), 1, h.size(), g_seq.file);
  }
  const u64 count = g_seq.count.load(), len = (u64)g_seq.length;
  const u64 take = std::min((u64)n, len);
  SeqFrame f;
  // Takes the last min(n, length) presents and skips images smaller than the thumbnail or with
  // fewer than width * height pixels.
  for (u64 i = count > take ? count - take : 0; i < count; i++) {
    if (!read_present(i, &f) || f.width < kSeqThumbW || f.height < kSeqThumbH ||
        f.pixels.size() < (size_t)f.width * f.height)
      continue;
    const std::vector<u8> rec = seq_record(f.entry, f.pixels.data(), f.width, f.height);
    fwrite(rec.data(), 1, rec.size(), g_seq.file);
  }
  fflush(g_seq.file);
}

void seq_quit_tail() {
  configure();
  // Appends the presents since the last whole block; when count is a multiple of the block, n is 0
  // and nothing is written.
  if (!g_seq.auto_path.empty()) seq_file_append((u32)(g_seq.count.load() % kSeqAutoBlock));
}

void seq_reset(int ring_length, const char* auto_path) {
  if (g_seq.file) fclose(g_seq.file);
  g_seq.file = nullptr;
  // Marked configured so the environment is not read afterwards.
  g_seq.configured = true;
  g_seq.length = ring_length;
  g_seq.auto_path = auto_path ? auto_path : "";
  g_seq.ring.assign((size_t)ring_length, SeqRingEntry{});
  g_seq.count.store(0);
  g_seq.number = 0;
}

u64 seq_count() { return g_seq.count.load(); }

// The ring keeps every present the GPU back-end makes.
static void record_presents() { g_pacing_hooks.on_present = seq_on_present; }
HM_STARTUP(record_presents);
