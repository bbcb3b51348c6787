/*
 * Turns a mark request into a logged mark during the frame step. mark_note_box reads the HM_
 * switches once, raises requests for frames listed in them, and applies HM_SPEED at frame 2. When
 * a request is pending and text input is free, it clears the flags and chooses a path by source.
 * Pad sources log a fixed note. The audio source saves the recent audio as a WAV. The switches can
 * skip the note or supply it. Otherwise note_box runs a nested message loop with audio paused.
 * graphics_mark numbers the mark, logs settings and geometry, arms the captures and a sequence,
 * and tells other subsystems. marks_reset clears the counter and the cached switches.
 */
#include "host/marks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "audio/mixer.h"
#include "ge/gpu_tex_cache.h"
#include "host/captures.h"
#include "host/diag_session.h"
#include "host/frame_step.h"
#include "host/frame_stats.h"
#include "host/gfx_settings.h"
#include "host/hotkeys.h"
#include "host/pulse.h"
#include "host/ritmo_load.h"
#include "host/sequences.h"
#include "host/text_input.h"
#include "host/top_layer_hooks.h"
#include "host/window_state.h"
#include "interp/interp.h"
#include "runtime/host_helpers.h"

// Raised by input or by a listed frame and consumed by mark_note_box, which clears it before
// making the mark.
bool g_mark_requested = false;
// Picks the flicker prompt and makes graphics_mark prefix the note with the flicker tag.
bool g_mark_flicker = false;
int g_mark_source = 0;
// True while note_box's loop runs; listed frames raise no new request during that time.
bool g_note_box_open = false;


namespace {

// The length limit handed to the text entry.
constexpr int kNoteMax = 2000;
// Sleep between polls of the entry, so the loop wakes about 66 times a second.
constexpr int kNotePollMs = 15;
// The follow-up captures start this many frames after the mark: a mark at frame 500 sets 510.
constexpr u64 kFollowupGap = 10;

const char16_t kNotePrompt[] = u"What is wrong? Enter = new line, Ctrl+Enter = save, Esc or empty = discard";
const char16_t kFlickerPrompt[] =
    u"Where is the flicker? (optional) Enter = new line, Ctrl+Enter = save (empty = searched automatically), Esc = "
    u"discard";

// Each pointer is null when its variable is unset. The struct is read on the first env() call and
// kept until marks_reset drops g_env.
struct MarkEnv {
  const char* marca = getenv("HM_MARCA_QUADRO");
  const char* marca_audio = getenv("HM_MARCAA_QUADRO");
  const char* marca_graf = getenv("HM_MARCAG_QUADRO");
  const char* speed = getenv("HM_SPEED");
  bool sem_nota = getenv("HM_MARCA_SEM_NOTA") != nullptr;
  const char* nota_auto = getenv("HM_MARCA_NOTA_AUTO");
};
std::unique_ptr<MarkEnv> g_env;
const MarkEnv& env() {
  if (!g_env) g_env = std::make_unique<MarkEnv>();
  return *g_env;
}

// Graphics and audio marks share one numbering; the increment comes before use, so the first mark
// is #1.
u32 g_count = 0;

// Steady-clock milliseconds, used only for differences (the time the note box stayed open).
u64 tick_ms() {
  return (u64)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// UTF-16 to UTF-8: D83D DE00 combines to 0x1F600, which is written as the four bytes F0 9F 98 80.
// A unit that is not part of a pair is encoded like any other value below 0x10000.
std::string to_utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    u32 c = s[i];
    // Only a high surrogate directly followed by a low one is combined; the low one is then
    // skipped by ++i.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | (c >> 12));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | (c >> 18));
      out += (char)(0x80 | ((c >> 12) & 0x3F));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The note box: the game stays frozen in this frame step while window messages
// are dispatched. False when the entry was cancelled.
bool note_box(bool flicker, std::string* note) {
  g_note_box_open = true;
  // The modal depth and paused audio hold for the whole loop. The undo below is only reached after
  // text_input_take stops reporting 1.
  g_modal_depth++;
  audio_set_paused(true);
  const u64 start = tick_ms();
  text_input_open_note(flicker ? kFlickerPrompt : kNotePrompt, u"", kNoteMax);
  std::u16string text;
  // 1 means the entry is still open; only 2 counts as saved, and any other value ends the loop as
  // cancelled.
  int status = 1;
  for (;;) {
    mark_pump_messages();
    status = text_input_take(&text);
    if (status != 1) break;
    mark_sleep_ms(kNotePollMs);
  }
  audio_set_paused(false);
  // Decremented only while positive, so the depth never goes below zero.
  if (g_modal_depth.load() > 0) g_modal_depth--;
  g_note_box_open = false;
  // The frozen time is accumulated: a box left open 4 s adds 4000 ms to g_note_pause_ms.
  g_note_pause_ms += (double)(tick_ms() - start);
  if (status != 2) return false;
  *note = to_utf8(text);
  return true;
}

// The mark counter is not advanced, so the next saved mark keeps the number this one would have
// had.
void discard(u64 frame) {
  fprintf(stderr, "[marca-graf] descartada no quadro %llu (Esc ou nota vazia)\n", (unsigned long long)frame);
  show_toast("Graphics mark discarded");
}

// Suspension takes precedence over fps_mode. Otherwise 0 gives 30 FPS, 1 gives 60, and any higher
// value gives 120.
const char* interp_state() {
  if (ritmo_suspended()) return "intermediarios SUSPENSOS agora";
  return g_gfx.fps_mode > 1 ? "120 FPS ativo" : g_gfx.fps_mode == 1 ? "60 FPS ativo" : "30 FPS (sem interpolacao)";
}

// The note is taken by value so the flicker prefix can be added locally. The same number n labels
// every log line, the capture, the sequence label, the plug-in call and the toast.
void graphics_mark(u64 frame, bool flicker, std::string note) {
  const u32 n = ++g_count;
  // A flicker mark with a blank note still gets a note: the fixed text asking for an automatic
  // search.
  if (flicker)
    note = note_has_text(note) ? "[piscada] " + note
                               : "[piscada] sem descricao: vasculhar a piscada (flick_seq + [iring])";
  fprintf(stderr, "[marca-graf] #%u quadro %llu (marcado pelo jogador: problema grafico)\n", n,
          (unsigned long long)frame);
  interp_print_marks(n);
  cap_config();
  // Arms a full capture of the current frame and two follow-ups beginning kFollowupGap frames
  // later.
  g_mark_capture_pending = true;
  fprintf(stderr, "[captura] marca: o quadro atual sera gravado inteiro\n");
  g_mark_followups = 2;
  g_mark_followup_frame = frame + kFollowupGap;
  char label[32];
  snprintf(label, sizeof label, "F8 #%u", n);
  seq_gravar(label);
  int picture_w = 0, picture_h = 0;
  presented_picture_size(&picture_w, &picture_h);
  fprintf(stderr,
          "[marca-graf] #%u config: renderizador=%d resolucao=%dx msaa=%d texturas_ampliadas=%d tela=%dx%d quadro=%llu\n",
          n, g_gfx.renderer, g_gfx.res_scale, g_gfx.msaa, g_gfx.tex_scale, picture_w, picture_h,
          (unsigned long long)frame);
  const MarkGeometry g = mark_geometry();
  fprintf(stderr,
          "[marca-graf] #%u saida: janela %ldx%ld (imagem interna %dx%d), filtro=%d proporcao=%d escala_inteira=%d "
          "sync=%d fps=%d, monitor %lux%lu a %lu Hz, %s\n",
          n, g.client_w, g.client_h, picture_w, picture_h, g_gfx.filter, g_gfx.aspect, (int)g_gfx.integer_scale,
          g_gfx.sync, g_gfx.fps_mode, g.monitor_w, g.monitor_h, g.monitor_hz, interp_state());
  tex_usage_marks(n);
  // The note is written under both the graphics and the CPU labels, so each log stream carries it.
  if (!note.empty()) mark_note_line(n, note, "marca-graf");
  fprintf(stderr, "[marca-cpu] #%u quadro %llu (marca geral do jogador)\n", n, (unsigned long long)frame);
  g_extension_hooks.plugins_mark(n);
  if (!note.empty()) mark_note_line(n, note, "marca-cpu");
  char text[64];
  snprintf(text, sizeof text, "Mark #%u saved", n);
  show_toast(text);
}

// Writes audio_<n>.wav into the capture folder. audio_dump_wav_to receives an opener rather than a
// path and returns the seconds written; 0 means no file was produced.
void audio_mark(u64 frame) {
  const u32 n = ++g_count;
  char name[32];
  snprintf(name, sizeof name, "audio_%u.wav", n);
  const std::string path = cap_folder() + name;
  const double seconds = audio_dump_wav_to([&path]() { return cap_open_file(path, "wb"); });
  // Without audio output (or a file) nothing was written: the mark says so.
  if (seconds > 0)
    fprintf(stderr,
            "[marca-audio] #%u quadro %llu: problema de audio marcado pelo jogador (ultimos %.1f s gravados em %s)\n", n,
            (unsigned long long)frame, seconds, name);
  else
    fprintf(stderr, "[marca-audio] #%u quadro %llu: problema de audio marcado pelo jogador (sem saida de audio: nenhum "
                    "WAV gravado)\n",
            n, (unsigned long long)frame);
  mark_note_line(n, "[controle Start+Select] problema de audio (estalo/corte/atraso/volume/musica errada)",
                 "marca-audio");
  char text[64];
  if (seconds > 0)
    snprintf(text, sizeof text, "Audio mark #%u saved", n);
  else
    snprintf(text, sizeof text, "Audio mark #%u noted (no audio output to save)", n);
  show_toast(text);
}

// A null list means the variable is unset, so no frame is listed.
bool listed(const char* list, u64 frame) { return list && list_contains_u64(list, frame); }

}  // namespace

// Example: "a\r\nb\tc" becomes "a / b c".
std::string mark_note_flat(const std::string& note) {
  std::string out;
  for (size_t i = 0; i < note.size(); i++) {
    const unsigned char c = (unsigned char)note[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < note.size() && note[i + 1] == '\n') i++;
      out += " / ";
    } else {
      out += c < 32 ? ' ' : (char)c;
    }
  }
  return out;
}

bool note_has_text(const std::string& note) {
  return std::any_of(note.begin(), note.end(), [](char c) { return (unsigned char)c > 32; });
}

void mark_note_line(u32 number, const std::string& note, const char* label) {
  fprintf(stderr, "[%s-nota] #%u: %s\n", label, number, mark_note_flat(note).c_str());
}

// Called once per frame step. Listed frames and the speed switch are checked first. Then a pending
// request is consumed unless text input is busy.
void mark_note_box() {
  const u64 frame = current_frame();
  // A listed frame raises a request only when no note box is open.
  if (listed(env().marca, frame) && !g_note_box_open) g_mark_requested = true;
  if (listed(env().marca_audio, frame) && !g_note_box_open) {
    g_mark_requested = true;
    g_mark_source = 3;
  }
  // Applied only at frame 2. The value is clamped to 1..8: "12" gives 8, and a non-number gives
  // atoi 0 and so 1.
  if (env().speed && frame == 2) {
    const int s = std::clamp(atoi(env().speed), 1, 8);
    ff_set_speed(s);
    audio_set_speed(s);
  }
  // Returns here when no request is pending, whether or not a graphics frame is listed.
  if (listed(env().marca_graf, frame) && !g_note_box_open)
    g_mark_requested = true;
  else if (!g_mark_requested)
    return;
  // The request stays set and is retried on the next frame step.
  if (text_input_busy()) return;
  const bool flicker = g_mark_flicker;
  const int source = g_mark_source;
  // Cleared before the mark runs, so a request raised while note_box pumps messages stays set for
  // the next step.
  g_mark_requested = g_mark_flicker = false;
  g_mark_source = 0;
  // Pad sources never open the note box; each gets its fixed note.
  if (source == 1) return graphics_mark(frame, flicker, "[controle L3] erro grafico (piscada/flicker/defeito visual)");
  if (source == 2) return graphics_mark(frame, flicker, "[controle R3] problema de performance (travada/quadros lentos)");
  if (source == 3) return audio_mark(frame);
  // With HM_MARCA_SEM_NOTA set, the mark is made with an empty note and no box.
  if (env().sem_nota) return graphics_mark(frame, flicker, "");
  // HM_MARCA_NOTA_AUTO supplies the note. A blank value discards the mark instead of opening the
  // box.
  if (env().nota_auto) {
    if (note_has_text(env().nota_auto)) return graphics_mark(frame, flicker, env().nota_auto);
    return discard(frame);
  }
  std::string note;
  if (!note_box(flicker, &note)) return discard(frame);
  // An empty note discards an ordinary mark, but a flicker mark is kept and gets the search text.
  if (!flicker && !note_has_text(note)) return discard(frame);
  graphics_mark(frame, flicker, note);
}

u32 mark_count() { return g_count; }

void marks_reset() {
  // Dropping g_env makes the next env() call read the environment again.
  g_env.reset();
  g_count = 0;
  g_mark_requested = g_mark_flicker = g_note_box_open = false;
  g_mark_source = 0;
}

#ifndef _WIN32
// Without Windows the geometry is all zeros.
MarkGeometry mark_geometry() { return MarkGeometry{}; }
#endif
void mark_pump_messages() {
  // With no pump installed, nothing is dispatched and the note box only polls the entry.
  if (g_window_pump) g_window_pump();
}
void mark_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
