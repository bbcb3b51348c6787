// WASAPI shared-mode output with the waveOut fallback. Exactly one output
// thread pulls from the mixer: whichever claims the output first keeps it, and
// at most one WASAPI thread exists at a time.
#include <windows.h>
// windows.h first
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/audio_out.h"
#include "audio/device_format.h"
#include "audio/mixer.h"
#include "runtime/host_helpers.h"
#include "runtime/session_log.h"

namespace {

// Who pulls from the mixer: nobody, waveOut, or else the id of the WASAPI
// thread that claimed it (so a later thread never mistakes the claim for its own).
constexpr int64_t kOwnerNone = 0, kOwnerWaveOut = -1;

// Claimed from kOwnerNone by compare-exchange. A WASAPI thread keeps its claim across the sessions
// it reopens, and only a failed waveOut open returns the claim to kOwnerNone.
std::atomic<int64_t> g_owner{kOwnerNone};
// Set when a stream first starts pumping and never cleared here. audio_device_open and audio_stop
// use it to tell that WASAPI is serving.
std::atomic<bool> g_wasapi_running{false};
// wasapi_start sets this with exchange so that it spawns only one thread; the thread clears it
// when it ends.
std::atomic<bool> g_wasapi_thread_alive{false};  // a WASAPI thread exists (maybe still opening)
// Set only by audio_stop; both output threads check it after each wait.
std::atomic<bool> g_stop{false};
// Manual-reset. It is signalled when the first stream starts or when WASAPI gives up, which wakes
// wasapi_start either way.
HANDLE g_started_event = nullptr;
// Signalled when run_wasapi leaves its session loop after COM is released; audio_stop waits on it.
HANDLE g_exit_event = nullptr;
uint32_t g_wasapi_blocks = 0;

// REFERENCE_TIME is counted in 100 ns units.
constexpr REFERENCE_TIME kBufferDuration = 400000;  // 40 ms
constexpr DWORD kStartWaitMs = 3000, kStopWaitMs = 500;
// Every 200 pump passes, the default output device is compared with the one this stream opened.
constexpr int kEndpointCheckPasses = 200;

template <class T>
void release(T*& p) {
  // The pointer is set to null so that a second call does nothing.
  if (p != nullptr) p->Release();
  p = nullptr;
}

// The extensible format names its sample form by a GUID: the classic tag in
// the first word, then this fixed tail.
constexpr GUID kSubtypeBase = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

bool format_usable(const WAVEFORMATEX* f, bool* is_float) {
  uint16_t sub_tag = 0;
  if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // An extensible format needs its 22 extra bytes to hold SubFormat; the tag must fit in 16
    // bits, and the rest of the GUID must match the base.
    if (f->cbSize < 22) return false;
    GUID sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat;
    if (sub.Data1 > 0xFFFF) return false;
    sub_tag = static_cast<uint16_t>(sub.Data1);
    sub.Data1 = 0;
    if (!IsEqualGUID(sub, kSubtypeBase)) return false;
  }
  // Plain formats pass sub_tag 0; mix_format_usable decides which formats are accepted and whether
  // the samples are float.
  return mix_format_usable(f->wFormatTag, f->wBitsPerSample, sub_tag, is_float);
}

void mmcss_boost() {
  // The thread gets time-critical priority, then the "Pro Audio" scheduling class if avrt.dll and
  // its function are found; without them only the priority applies.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  HMODULE avrt = LoadLibraryW(L"avrt.dll");
  if (avrt == nullptr) return;
  using SetFn = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
  auto set = reinterpret_cast<SetFn>(reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
  DWORD index = 0;
  if (set != nullptr) set(L"Pro Audio", &index);
}

std::wstring default_endpoint_id(IMMDeviceEnumerator* e) {
  IMMDevice* dev = nullptr;
  std::wstring id;
  // An empty id means there is no default device; a later comparison then sees a change as soon as
  // a device appears.
  if (SUCCEEDED(e->GetDefaultAudioEndpoint(eRender, eConsole, &dev))) {
    LPWSTR text = nullptr;
    if (SUCCEEDED(dev->GetId(&text)) && text != nullptr) {
      id = text;
      CoTaskMemFree(text);
    }
  }
  release(dev);
  return id;
}

void note_device_sound(const float* buf, uint32_t samples) {
  // Scans only until the first non-zero sample; after that the flag is off and later blocks skip
  // the scan.
  if (!g_mixer.first_device_sound) return;
  for (uint32_t i = 0; i < samples; i++)
    if (buf[i] != 0) {
      g_mixer.first_device_sound = false;
      log_write("[audio] primeiro bloco com som entregue ao WASAPI\n");
      return;
    }
}

struct Stream {
  IMMDevice* device = nullptr;
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  WAVEFORMATEX* format = nullptr;
  HANDLE event = nullptr;
  // Every field may still be null when a session fails partway, so each is checked before it is
  // freed.
  ~Stream() {
    release(render);
    release(client);
    release(device);
    if (format != nullptr) CoTaskMemFree(format);
    if (event != nullptr) CloseHandle(event);
  }
};

// Feeds a started stream until a stop request, an error or a device change.
void pump_stream(Stream& s, IMMDeviceEnumerator* e, const std::wstring& endpoint, UINT32 buffer_frames,
                 bool is_float) {
  const uint32_t channels = s.format->nChannels;
  const uint32_t rate = s.format->nSamplesPerSec;
  // The mix is always stereo, whatever the device's channel count; write_device_frames converts it
  // to the device's layout and sample form.
  std::vector<float> mix(static_cast<size_t>(buffer_frames) * 2);
  for (int pass = 1;; pass++) {
    // The wait is capped at 200 ms, so a stop request is seen even when the device stops
    // signalling.
    WaitForSingleObject(s.event, 200);
    if (g_stop.load()) return;
    UINT32 padding = 0;
    if (FAILED(s.client->GetCurrentPadding(&padding))) return;
    // Tells the mixer whether the device had run dry (padding 0) when it woke.
    audio_note_wakeup(padding == 0);
    // Only the free part of the buffer is filled. For example, a buffer of 1764 frames with 1200
    // queued gets 564 new frames.
    if (padding < buffer_frames) {
      const UINT32 frames = buffer_frames - padding;
      audio_mix(mix.data(), frames, rate);
      note_device_sound(mix.data(), frames * 2);
      if (++g_wasapi_blocks % 1000 == 0) {
        char line[64];
        snprintf(line, sizeof line, "[audio] saida viva (%u blocos)\n", g_wasapi_blocks);
        log_write(line);
      }
      BYTE* dst = nullptr;
      if (FAILED(s.render->GetBuffer(frames, &dst))) return;
      write_device_frames(dst, mix.data(), frames, channels, is_float);
      if (FAILED(s.render->ReleaseBuffer(frames, 0))) return;
    }
    // A change of default device ends the session, so run_wasapi reopens on the new default.
    if (pass % kEndpointCheckPasses == 0 && default_endpoint_id(e) != endpoint) {
      fprintf(stderr, "[audio] default output device changed\n");
      return;
    }
  }
}

// kFailed: the stream could not be opened or started; kRan: it pumped and then ended; kYielded:
// waveOut held the output.
enum class Session { kFailed, kRan, kYielded };

// Opens, runs and closes one stream.
Session wasapi_session(IMMDeviceEnumerator* e, bool first) {
  // Taken before opening, so a device change during the open is caught at the first check.
  const std::wstring endpoint = default_endpoint_id(e);
  Stream s;
  if (FAILED(e->GetDefaultAudioEndpoint(eRender, eConsole, &s.device))) return Session::kFailed;
  if (FAILED(s.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&s.client))))
    return Session::kFailed;
  if (FAILED(s.client->GetMixFormat(&s.format))) return Session::kFailed;
  bool is_float = false;
  if (!format_usable(s.format, &is_float)) {
    fprintf(stderr, "[audio] WASAPI: unsupported mix format (tag %u, %u bits)\n", s.format->wFormatTag,
            s.format->wBitsPerSample);
    return Session::kFailed;
  }
  // Shared mode with event callbacks and a 40 ms buffer.
  if (FAILED(s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferDuration, 0,
                                  s.format, nullptr)))
    return Session::kFailed;
  s.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (s.event == nullptr || FAILED(s.client->SetEventHandle(s.event))) return Session::kFailed;
  if (FAILED(s.client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&s.render)))) return Session::kFailed;
  UINT32 frames = 0;
  REFERENCE_TIME period = 0;
  if (FAILED(s.client->GetBufferSize(&frames)) || FAILED(s.client->GetDevicePeriod(&period, nullptr)) || frames == 0)
    return Session::kFailed;
  const uint32_t rate = s.format->nSamplesPerSec;
  if (first)
    fprintf(stderr,
            "[audio] WASAPI shared: %u Hz, %u channel(s), %s, buffer %u frames (%.1f ms), period %.1f ms; game "
            "audio 44100 Hz resampled (cubic)\n",
            rate, s.format->nChannels, is_float ? "float32" : "s16", frames, frames * 1000.0 / rate,
            period / 10000.0);
  else
    fprintf(stderr, "[audio] WASAPI reopened on the default device (%u Hz)\n", rate);
  // The whole buffer is filled with silence before Start, so the device begins with a full queue.
  BYTE* silence = nullptr;
  if (FAILED(s.render->GetBuffer(frames, &silence))) return Session::kFailed;
  memset(silence, 0, static_cast<size_t>(frames) * s.format->nBlockAlign);
  if (FAILED(s.render->ReleaseBuffer(frames, 0)) || FAILED(s.client->Start())) return Session::kFailed;
  // The waveOut fallback may have taken the output while this stream was opening.
  const int64_t me = GetCurrentThreadId();
  int64_t expected = kOwnerNone;
  // A session reopened in the same thread finds its own id and carries on; any other owner makes
  // this stream stop.
  if (!g_owner.compare_exchange_strong(expected, me) && expected != me) {
    fprintf(stderr, "[audio] WASAPI started after the waveOut fallback; waveOut keeps the output\n");
    s.client->Stop();
    return Session::kYielded;
  }
  // Set only after the claim succeeds, so wasapi_start never reports a stream that yielded.
  g_wasapi_running.store(true);
  SetEvent(g_started_event);
  pump_stream(s, e, endpoint, frames, is_float);
  s.client->Stop();
  return Session::kRan;
}

void run_wasapi() {
  // COM is initialized per thread, multithreaded, for the thread's lifetime.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  mmcss_boost();
  IMMDeviceEnumerator* e = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&e)))) {
    // Without an enumerator the thread ends at once, after waking wasapi_start, which then reports
    // failure.
    SetEvent(g_started_event);
    CoUninitialize();
    return;
  }
  for (bool first = true;; first = false) {
    const Session session = wasapi_session(e, first);
    if (g_stop.load() || session == Session::kYielded) break;
    // A failure before any stream ever ran ends the thread. Once a stream has run, a failed reopen
    // is retried every second, and a session that ran is reopened after 100 ms.
    if (!g_wasapi_running.load() && session == Session::kFailed) {
      fprintf(stderr, "[audio] WASAPI could not start\n");
      SetEvent(g_started_event);
      release(e);
      CoUninitialize();
      return;
    }
    Sleep(session == Session::kRan ? 100 : 1000);
  }
  release(e);
  CoUninitialize();
  SetEvent(g_exit_event);
}

DWORD WINAPI wasapi_thread(void*) {
  run_wasapi();
  // Cleared only after run_wasapi returns, so wasapi_start can spawn a new thread after this one
  // has fully ended.
  g_wasapi_thread_alive.store(false);
  return 0;
}

// --- waveOut ---

constexpr int kWaveBuffers = 6;
// 512 frames at 44100 Hz is about 11.6 ms, so six buffers queue roughly 70 ms.
constexpr uint32_t kWaveFrames = 512;

HWAVEOUT g_wave = nullptr;
HANDLE g_wave_event = nullptr;
HANDLE g_wave_thread = nullptr;
WAVEHDR g_wave_headers[kWaveBuffers];
int16_t g_wave_data[kWaveBuffers][kWaveFrames * 2];
float g_wave_mix[kWaveFrames * 2];

void waveout_fill(WAVEHDR& h) {
  audio_mix(g_wave_mix, kWaveFrames, 44100);
  int16_t* dst = reinterpret_cast<int16_t*>(h.lpData);
  // Scales the float mix to 16-bit with lrintf before queueing the buffer again.
  for (uint32_t i = 0; i < kWaveFrames * 2; i++) dst[i] = static_cast<int16_t>(lrintf(32767 * g_wave_mix[i]));
  waveOutWrite(g_wave, &h, sizeof h);
}

DWORD WINAPI waveout_thread(void*) {
  mmcss_boost();
  // All six buffers are queued first; after that, each event refills the buffers the device has
  // marked done.
  for (WAVEHDR& h : g_wave_headers) waveout_fill(h);
  for (;;) {
    WaitForSingleObject(g_wave_event, INFINITE);
    if (g_stop.load()) return 0;
    int refilled = 0;
    for (WAVEHDR& h : g_wave_headers) {
      if ((h.dwFlags & WHDR_DONE) == 0) continue;
      h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      waveout_fill(h);
      refilled++;
    }
    // Reports a wakeup only when something was refilled; all six done means the device had drained
    // its queue.
    if (refilled > 0) audio_note_wakeup(refilled == kWaveBuffers);
  }
}

bool waveout_open() {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  // 44100 frames × 4 bytes per frame.
  f.nAvgBytesPerSec = 176400;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  // The event survives failed opens and is reused by the next attempt.
  if (g_wave_event == nullptr) g_wave_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_wave_event == nullptr ||
      waveOutOpen(&g_wave, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(g_wave_event), 0, CALLBACK_EVENT) !=
          MMSYSERR_NOERROR) {
    fprintf(stderr, "[audio] no audio output device\n");
    return false;
  }
  for (int i = 0; i < kWaveBuffers; i++) {
    WAVEHDR& h = g_wave_headers[i];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(g_wave_data[i]);
    h.dwBufferLength = sizeof g_wave_data[i];
    waveOutPrepareHeader(g_wave, &h, sizeof h);
  }
  fprintf(stderr, "[audio] waveOut: 44100 Hz stereo 16-bit, %d buffers of %u frames (%.1f ms each)\n", kWaveBuffers,
          kWaveFrames, 11.6);
  g_wave_thread = CreateThread(nullptr, 0, waveout_thread, nullptr, 0, nullptr);
  return true;
}

bool wasapi_start() {
  // Manual-reset, and reset only when a new thread is created, so a thread that is still opening
  // can still wake this wait.
  if (g_started_event == nullptr) g_started_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_exit_event == nullptr) g_exit_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_started_event == nullptr || g_exit_event == nullptr) return false;
  // A thread of an earlier attempt still opening its stream is waited for
  // again: a second one would pull from the mixer beside it.
  if (!g_wasapi_thread_alive.exchange(true)) {
    ResetEvent(g_started_event);
    HANDLE t = CreateThread(nullptr, 0, wasapi_thread, nullptr, 0, nullptr);
    if (t == nullptr) {
      g_wasapi_thread_alive.store(false);
      return false;
    }
    CloseHandle(t);
  }
  // Waits at most 3 s. A stream that starts after the timeout is picked up by the next
  // audio_device_open through g_wasapi_running.
  WaitForSingleObject(g_started_event, kStartWaitMs);
  return g_wasapi_running.load();
}

}  // namespace

bool audio_device_open() {
  g_mixer.diag = diag_mode();
  // A stream that came up after an earlier attempt gave up already serves.
  if (g_wasapi_running.load()) return true;
  // WASAPI is skipped when HM_AUDIO_WAVEOUT is set, or when waveOut already owns the output.
  if (getenv("HM_AUDIO_WAVEOUT") == nullptr && g_owner.load() != kOwnerWaveOut && wasapi_start()) return true;
  // Claim the output for waveOut; a WASAPI stream that started meanwhile keeps it.
  int64_t expected = kOwnerNone;
  // When the claim fails, expected holds the current owner: true only when a WASAPI thread holds
  // it.
  if (!g_owner.compare_exchange_strong(expected, kOwnerWaveOut)) return expected != kOwnerWaveOut;
  if (waveout_open()) return true;
  // A failed open gives up the claim so a later attempt can try again.
  g_owner.store(kOwnerNone);
  return false;
}

// waveOut stays open until the process ends, but its thread stops pulling too:
// the mixer it reads is destroyed at exit.
void audio_stop() {
  // Only one of the two outputs is stopped, each with a 500 ms wait.
  if (g_wasapi_running.load()) {
    g_stop.store(true);
    WaitForSingleObject(g_exit_event, kStopWaitMs);
  } else if (g_owner.load() == kOwnerWaveOut && g_wave_thread != nullptr) {
    g_stop.store(true);
    // Wakes the waveOut thread so it sees the stop flag without waiting for a buffer to finish.
    SetEvent(g_wave_event);
    WaitForSingleObject(g_wave_thread, kStopWaitMs);
  }
}

double audio_dump_wav(const std::wstring& path) {
  FILE* f = nullptr;
  // The opener lambda stores the handle in f so that this function can close it after
  // audio_dump_wav_to returns; the seconds value is passed through unchanged.
  const double seconds = audio_dump_wav_to([&] { return f = _wfopen(path.c_str(), L"wb"); });
  if (f != nullptr) fclose(f);
  return seconds;
}
