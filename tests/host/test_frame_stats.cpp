#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "host/frame_stats.h"
#include "host/gfx_settings.h"
#include "host/ritmo.h"
#include "host/window_state.h"
#include "support/fake_gpu.h"
#include "support/text_count.h"

namespace {

// The clock of these tests: ticks of the pacing clock, one millisecond apart per 1e6.
int64_t ms_ticks(double ms) { return (int64_t)(ms * 1e6); }

struct FrameStats : ::testing::Test {
  int64_t now = 0;
  void SetUp() override {
    perf_reset();
    // The reports' own cost is timed on the real clock: none in these frames of fake time.
    g_perf_clock = [] { return int64_t{0}; };
    g_frame = 0;
    g_frame_modal = false;
    g_ops = nullptr;
    g_gfx = GfxSettings{};
    g_gfx.renderer = 0;
    frame(0);  // the first call only starts the clock
  }
  void TearDown() override {
    g_ops = nullptr;
    g_perf_clock = qpc_now;
  }
  // One frame step that worked `work` ms.
  void frame(double work, double message_ms = 0, bool foreground = true) {
    now += ms_ticks(work);
    g_frame++;
    FrameSample s;
    s.t3 = now;
    s.message_ms = message_ms;
    s.foreground = foreground;
    perf_frame(s);
  }
  std::string run(int frames, double work) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < frames; i++) frame(work);
    return testing::internal::GetCapturedStderr();
  }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(FrameStats, ShortRunWritesOnlyTheSessionLine) {
  run(20, 10);
  testing::internal::CaptureStderr();
  perf_report(true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(has(err, "[perf] quadros"));
  EXPECT_TRUE(has(err, "[perf] sessao: 20 quadros, trabalho medio 10.0 ms (100 fps possiveis), atraso max 0 ms, "
                       "atrasados: 0 (0.0%)\n"))
      << err;
}

// The mean split of the run, the time inside GPU back-end calls taken out of
// the frame loop's.
TEST_F(FrameStats, SessionSplitTakesTheBackEndApart) {
  testing::internal::CaptureStderr();
  for (double calls_ms : {4, 6, 7, 7}) {
    g_gpu_us_calls = g_gpu_us_calls.load() + calls_ms * 1000;
    frame(10, 2);
  }
  perf_report(true);
  const std::string err = testing::internal::GetCapturedStderr();
  // back-end 24 / 4 = 6 ms; loop without it 10 - 6 = 4; game 10 - 2 (window) = 8
  EXPECT_TRUE(has(err, "[perf] sessao, divisao media: jogo (CPU) 8.00 ms | GE 0.00 | janela 2.00 | controle 0.00 | "
                       "apresentacao 0.00 | chamadas a GPU 6.00 | laco sem a GPU 4.00 ms\n"))
      << err;
}

TEST_F(FrameStats, StretchSummaryEverySixHundredFrames) {
  // 594 frames of 10 ms and 6 of 40 ms: p99 is sample 594 of the sorted 600.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 594; i++) frame(10);
  for (int i = 0; i < 6; i++) frame(40);
  std::string err = testing::internal::GetCapturedStderr();
  // mean (5940 + 240) / 600 = 10.3; backlog grows 23.32 per 40 ms frame, minus nothing in between:
  // 23.32, 46.64, ... 139.92; late once above 16.68: all six.
  EXPECT_TRUE(has(err, "[perf] quadros 2-601: trabalho medio 10.3 ms (97 fps possiveis), p99 40.0 ms, pior 40.0 ms, "
                       "atraso max 140 ms, atrasados: 6 (1.0%)\n"))
      << err;
  EXPECT_TRUE(has(err, "[perf] mais 5 quadro(s) pesado(s) sem relatorio ate o quadro 601\n")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3 + 1 + 1)
      << "one heavy report of three lines, the count of the other five, one summary";
}

TEST_F(FrameStats, DraggedWindowIsAPauseNotASlowFrame) {
  testing::internal::CaptureStderr();
  g_frame_modal = true;
  frame(2010, 2000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has(err, "[perf] jogo pausado 2000 ms no quadro 2 (menu, caixa ou janela arrastada)\n")) << err;
  EXPECT_FALSE(has(err, "lento"));
  EXPECT_FALSE(has(err, "pesado"));
  EXPECT_FALSE(g_frame_modal) << "the mark is cleared each frame";
  EXPECT_DOUBLE_EQ(g_perf.last_work_ms, 10);
}

TEST_F(FrameStats, NoteBoxPauseIsTakenOff) {
  g_note_pause_ms = 500;
  testing::internal::CaptureStderr();
  frame(505);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has(err, "[perf] jogo pausado 500 ms no quadro 2 (nota da marca F7/F8)\n")) << err;
  EXPECT_DOUBLE_EQ(g_note_pause_ms, 0);
  EXPECT_DOUBLE_EQ(g_perf.last_work_ms, 5);
}

TEST_F(FrameStats, SlowAndHeavyFramesAreExplained) {
  testing::internal::CaptureStderr();
  frame(150, 20, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has(err, "[perf] quadro lento 2: 150 ms (mensagens da janela 20 ms, controle 0 ms, janela sem foco)\n"))
      << err;
  EXPECT_TRUE(has(err, "[perf] quadro pesado 2: 150.0 ms (texturas criadas na GPU: 0, 0 MB"));
  EXPECT_TRUE(
      has(err, "[perf] esperas neste quadro: trava da GPU 0.0 ms, fila do Vulkan 0.0 ms; chamadas a GPU 0.0 ms\n"));
  EXPECT_TRUE(has(err, "[perf] divisao 2: jogo (CPU) 130.0 ms | GE 0.0 | janela 20.0 | controle 0.0 | "
                       "apresentacao do quadro anterior 0.0 ms (inclui a espera do vblank)\n"))
      << err;
  std::string quiet = run(5, 20);
  EXPECT_TRUE(quiet.empty()) << quiet;
}

// A run of heavy frames: the first is reported, the others counted in one line
// when the run ends; a quiet frame after a report writes nothing; the next
// report comes a second of frames later at the earliest.
TEST_F(FrameStats, HeavyFramesReportedOnceASecondWithACount) {
  std::string burst = run(4, 30);
  EXPECT_EQ(count_of(burst, "[perf] quadro pesado "), 1) << burst;
  EXPECT_TRUE(has(burst, "[perf] quadro pesado 2: 30.0 ms")) << burst;
  EXPECT_EQ(count_of(burst, "[perf] divisao "), 1) << burst;
  std::string ended = run(1, 10);
  EXPECT_EQ(ended, "[perf] mais 3 quadro(s) pesado(s) sem relatorio ate o quadro 5\n");
  EXPECT_TRUE(run(5, 10).empty());
  // Frames 12 and 61 are less than 60 frames after the report of frame 2; frame 62 is not.
  std::string soon = run(1, 30);
  EXPECT_FALSE(has(soon, "quadro pesado")) << soon;
  EXPECT_EQ(run(48, 10), "[perf] mais 1 quadro(s) pesado(s) sem relatorio ate o quadro 12\n");
  EXPECT_EQ(run(1, 30), "") << "frame 61 is 59 frames after the report";
  // The count of frame 61 comes before the report that follows it.
  std::string later = run(1, 30);
  EXPECT_EQ(later.rfind("[perf] mais 1 quadro(s) pesado(s) sem relatorio ate o quadro 61\n"
                        "[perf] quadro pesado 62: 30.0 ms",
                        0),
            0u)
      << later;
  EXPECT_EQ(count_of(later, "[perf] mais "), 1) << later;
}

// A run of heavy frames with no end: one report a second, and no more than
// 3000 in a session; the frames after the last are not counted either.
TEST_F(FrameStats, HeavyReportsStopAtTheSessionCap) {
  const int reports = 3000;
  std::string err = run((reports + 2) * 60, 30);
  EXPECT_EQ(count_of(err, "[perf] quadro pesado "), reports);
  EXPECT_TRUE(has(err, "[perf] quadro pesado " + std::to_string(2 + (reports - 1) * 60) + ": ")) << "the last one";
  EXPECT_EQ(count_of(err, "[perf] mais 59 quadro(s) pesado(s)"), reports - 1) << "the frames between two reports";
  EXPECT_EQ(count_of(err, "[perf] mais "), reports - 1);
}

// How late the game runs is capped at 250 ms: a long stall is not paid back
// by a second of frames counted late afterwards.
TEST_F(FrameStats, BacklogIsCappedAtAQuarterSecond) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) frame(200);
  for (int i = 0; i < 40; i++) frame(10);
  perf_report(true);
  const std::string err = testing::internal::GetCapturedStderr();
  // 183.32, then 250 twice; then 6.68 less per frame: late for 34 frames more.
  EXPECT_TRUE(has(err, "atraso max 250 ms, atrasados: 37 (86.0%)\n")) << err;
}

// A single heavy frame gives one report and the next quiet frame none.
TEST_F(FrameStats, OneHeavyFrameOneReport) {
  std::string heavy = run(1, 40);
  EXPECT_EQ(count_of(heavy, "[perf] quadro pesado "), 1) << heavy;
  EXPECT_TRUE(run(1, 10).empty());
}

// Writing the report takes time after t3 of its frame: that time is not the
// next frame's work.
TEST_F(FrameStats, ReportCostIsNotTheNextFramesWork) {
  static int64_t fake;
  fake = 0;
  g_perf_clock = [] { return fake += ms_ticks(20); };
  testing::internal::CaptureStderr();
  frame(30);
  frame(10 + 20);
  testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(g_perf.last_work_ms, 10);
}

// The waits of a reported frame are its own, not everything since the last report.
TEST_F(FrameStats, ReportedWaitsAreThisFramesOnly) {
  g_gpu_lock_wait_us += 5000;
  run(1, 10);
  g_gpu_lock_wait_us += 1000;
  g_gpu_us_calls = g_gpu_us_calls.load() + 2000;
  std::string err = run(1, 30);
  EXPECT_TRUE(
      has(err, "[perf] esperas neste quadro: trava da GPU 1.0 ms, fila do Vulkan 0.0 ms; chamadas a GPU 2.0 ms\n"))
      << err;
}

TEST_F(FrameStats, FpsMeterCountsStepsOrGpuPresents) {
  run(30, 1000.0 / 30);
  EXPECT_NEAR(g_perf.fps, 30.0, 0.01);
  EXPECT_NEAR(g_perf.ms_per_frame, 1000.0 / 30, 0.01);
  // GPU renderer presenting twice per frame step: the box shows presents.
  fake_gpu_install();
  g_gfx.renderer = 1;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 30; i++) {
    g_gpu_presents += 2;
    frame(1000.0 / 30);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(g_perf.fps, 60.0, 0.01);
  // A GPU renderer that presented nothing (a device being rebuilt): frame steps again.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 30; i++) frame(1000.0 / 20);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(g_perf.fps, 20.0, 0.01);
  // The software renderer counts steps whatever the GPU counter does.
  g_gfx.renderer = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 30; i++) {
    g_gpu_presents += 3;
    frame(1000.0 / 25);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(g_perf.fps, 25.0, 0.01);
  EXPECT_NEAR(g_perf.ms_per_frame, 40.0, 0.01);
}

TEST_F(FrameStats, PresentTimeFeedsTheNextFrame) {
  perf_present_start(ms_ticks(0));
  perf_present_done(ms_ticks(7));
  testing::internal::CaptureStderr();
  frame(30);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has(err, "jogo (CPU) 23.0 ms") && has(err, "apresentacao do quadro anterior 7.0 ms")) << err;
}

}  // namespace
