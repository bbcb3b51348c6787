// Presentation deadlines on the fake clock: the 60 rhythm with its slew and
// the 120 half step, the deferred and 120 deadlines, the booked real frame,
// w2, the GPU statistics and the latency report lines.
#include <gtest/gtest.h>

#include <string>

#include "fake_clock.h"
#include "host/ritmo_deadlines.h"
#include "host/ritmo_load.h"
#include "support/capture_stderr.h"
#include "support/test_env.h"

namespace {

constexpr int64_t kP60 = kFreq * 1001 / 60000;
constexpr double kP60ms = 16.6833;

struct Deadlines : ::testing::Test {
  int64_t out = 0;  // the last output
  void SetUp() override {
    set_env("HM_RITMO_SEM_W2", nullptr);
    set_env("HM_RITMO_SEM_GPU", nullptr);
    fake_clock_install();
    output();
  }
  void TearDown() override { fake_clock_remove(); }
  void output() {
    out = g_clock.now;
    ritmo_output_done(out);
  }
  double d60(double arrival_ms, bool want120 = false, uint8_t* use = nullptr) {
    return qpc_to_ms(ritmo_deadline_60(out + ms_ticks(arrival_ms), want120, use) - out);
  }
  void gpu_finish(double ms) {
    g_clock.now = out + ms_ticks(ms);
    lat_gpu_stats();
  }
};

TEST_F(Deadlines, FirstDeadlineRestsOnTheArrival) {
  EXPECT_NEAR(d60(3), 3.5, 1e-6);
  EXPECT_NEAR(ritmo_phi(), 3.5, 1e-9);
}

TEST_F(Deadlines, LaterArrivalsMoveTheDeadlineBy01PerCall) {
  d60(3);
  EXPECT_NEAR(d60(12), 3.6, 1e-6);  // p75 of {3, 12} is 12: phi 10, slewed
  EXPECT_NEAR(d60(12), 3.7, 1e-6);
  // Once after the used offset is not enough, nor twice with one in time between.
  gpu_finish(9);
  EXPECT_NEAR(d60(12), 3.8, 1e-6);
  gpu_finish(2);
  gpu_finish(9);
  EXPECT_NEAR(d60(12), 3.9, 1e-6);
  // The GPU finishing after the used offset twice in a row lets it jump.
  gpu_finish(9);
  EXPECT_NEAR(d60(12), 10.0, 1e-6);
  EXPECT_NEAR(d60(12), 10.0, 1e-6);
}

TEST_F(Deadlines, W2TermNeedsFourSamples) {
  for (int i = 0; i < 3; i++) {
    g_clock.now = out + ms_ticks(9);
    ritmo_record_w2();
  }
  EXPECT_EQ(ritmo_w2_term_p75(), 0) << "three samples leave the w2 term at 0";
  g_clock.now = out + ms_ticks(9);
  ritmo_record_w2();
  EXPECT_NEAR(ritmo_w2_term_p75(), 9, 1e-6);
  EXPECT_NEAR(d60(3), 9.5, 1e-6) << "max(phi 3.5, w2 p75 + 0.5)";
  for (int i = 0; i < 16; i++) {
    g_clock.now = out + ms_ticks(15);
    ritmo_record_w2();
  }
  EXPECT_NEAR(ritmo_w2_term_p75(), 12, 1e-6) << "w2 p75 is capped at 12 ms";
  set_env("HM_RITMO_SEM_W2", "1");
  fake_clock_install();
  output();
  for (int i = 0; i < 4; i++) ritmo_record_w2();
  EXPECT_NEAR(d60(3), 3.5, 1e-6);
}

TEST_F(Deadlines, HalfStepAt120) {
  uint8_t use = 9;
  EXPECT_NEAR(d60(9.5, true, &use), kP60ms / 2 + 0.5, 1e-4) << "accepted: u = 10 is not above 8.34 + 2; capped";
  EXPECT_EQ(use, 1);
  // A monitor between 1 and 99 Hz refuses it.
  ritmo_set_monitor(60, false);
  d60(9.5, true, &use);
  EXPECT_EQ(use, 0);
}

TEST_F(Deadlines, HalfStepFallbackLastsFifteenCalls) {
  for (int i = 0; i < 40; i++) gpu_finish(11);  // a typical GPU phase of 11.3 ms
  uint8_t use = 1;
  std::string log = capture_stderr([&] { d60(3, true, &use); });
  EXPECT_EQ(use, 0);
  EXPECT_EQ(log,
            "[ritmo] 120 FPS: fase tipica 11.3 ms nao cabe em meio passo (8.3 ms): ~0.5 s no ritmo de 60 (1 vez(es))\n");
  fake_clock_install();
  output();
  // Refused once by a slow GPU, then 15 calls at the 60 rhythm though it fits again.
  for (int i = 0; i < 40; i++) gpu_finish(11);
  capture_stderr([&] { d60(3, true, &use); });
  for (int i = 0; i < 40; i++) gpu_finish(2);
  for (int i = 0; i < 15; i++) {
    d60(3, true, &use);
    EXPECT_EQ(use, 0) << i;
  }
  d60(3, true, &use);
  EXPECT_EQ(use, 1);
}

TEST_F(Deadlines, DeferredDeadlineStaysWithinTwoPeriods) {
  ritmo_deadlines_deferred_restart();
  for (int i = 0; i < 40; i++) {
    const int64_t d = ritmo_deadline_deferred(out + ms_ticks(30));
    EXPECT_LE(d, out + 2 * kP60 - ms_ticks(0.7));
  }
  // A fresh restart and small arrivals: at least 2 ms, falling 0.1 ms per call.
  fake_clock_install();
  output();
  ritmo_deadlines_deferred_restart();  // starts from phi 6
  EXPECT_NEAR(qpc_to_ms(ritmo_deadline_deferred(out) - out), kP60ms + 5.9, 1e-3);
  EXPECT_NEAR(qpc_to_ms(ritmo_deadline_deferred(out) - out), kP60ms + 5.8, 1e-3);
  // p90 of ten arrivals, nine of 9 ms and one of 14 ms, is the 14 (p75 would be 9).
  fake_clock_install();
  output();
  ritmo_deadlines_deferred_restart();
  for (int i = 0; i < 9; i++) EXPECT_NEAR(qpc_to_ms(ritmo_deadline_deferred(out + ms_ticks(9)) - out), kP60ms + 10, 1e-3);
  EXPECT_NEAR(qpc_to_ms(ritmo_deadline_deferred(out + ms_ticks(14)) - out), kP60ms + 15, 1e-3);
}

TEST_F(Deadlines, Deadline120AndItsPhase) {
  // p90 of {2} + 1 + the margin 4: 7 ms.
  EXPECT_NEAR(qpc_to_ms(ritmo_deadline_120(out + ms_ticks(2)) - out), 7.0, 1e-3);
  // With the monitor rhythm the deadline moves to the 0.3 phase of a refresh.
  fake_clock_install();
  const int64_t r = 166667;
  fake_monitor(60, 0);
  ritmo_set_monitor(0, true);
  capture_stderr([] { ritmo_read_dwm(); });
  g_clock.now = 6000 * r;  // on a vertical blank
  output();
  const int64_t d = ritmo_deadline_120(out + ms_ticks(2));
  EXPECT_EQ(d, out + r + 50000) << "7 ms after the blank is past 0.3 x 16.67 = 5 ms: the next refresh's";
}

TEST_F(Deadlines, Deadline120AfterTheBlankPoint) {
  const int64_t r = 166667;
  fake_monitor(60, 0);
  ritmo_set_monitor(0, true);
  capture_stderr([] { ritmo_read_dwm(); });
  g_clock.now = 6000 * r + 100000;  // 10 ms into a refresh
  output();
  const int64_t d = ritmo_deadline_120(out + ms_ticks(2));  // D = out + 7 ms = 17 ms into it
  EXPECT_EQ(d, 6001 * r + 50000);
}

TEST_F(Deadlines, TakeScheduled) {
  int32_t target = 77;
  int64_t deadline = 88, start = 99;
  EXPECT_FALSE(ritmo_take_scheduled(&target, &deadline, &start));
  EXPECT_EQ(target, 77);
  EXPECT_EQ(deadline, 88);
  EXPECT_EQ(start, 99);
  ritmo_schedule_real(4, 123, out + kP60, 1);
  g_clock.now = out + ms_ticks(5);
  ASSERT_TRUE(ritmo_take_scheduled(&target, &deadline, &start));
  EXPECT_EQ(target, 4);
  EXPECT_EQ(deadline, out + kP60);
  EXPECT_EQ(start, 123);
  EXPECT_FALSE(ritmo_take_scheduled(&target, &deadline, &start)) << "taken once";
}

TEST_F(Deadlines, BookedFramesLineInDiagnosticMode) {
  fake_clock_install(true);
  output();
  std::string log = capture_stderr([&] {
    for (int i = 0; i < 300; i++) {
      ritmo_schedule_real(1, 0, out + ms_ticks(1), 1);
      g_clock.now = out + ms_ticks(i % 2 ? 4.5 : 1.5);  // every other one 3.5 ms after its deadline
      int32_t t;
      int64_t d, s;
      ritmo_take_scheduled(&t, &d, &s);
    }
  });
  EXPECT_EQ(log,
            "[lat] quadro real depois da hora: 150 de 300 (medio 3.5 ms); w2 medio 3.0 ms, w2 p75 4.5 ms, phi 6.0 ms\n");
}

TEST_F(Deadlines, GpuPhaseAndMedianFromTheRing) {
  gpu_finish(5);
  EXPECT_EQ(ritmo_gpu_median(), 0) << "never-written entries count as 0";
  EXPECT_NEAR(ritmo_gpu_phase(), 0, 1e-9);
  gpu_finish(5);
  EXPECT_NEAR(ritmo_gpu_phase(), 5.3, 1e-6) << "element 30 of 32";
  for (int i = 0; i < 40; i++) gpu_finish(20);
  EXPECT_NEAR(ritmo_gpu_phase(), 14, 1e-9) << "capped at 14";
  EXPECT_NEAR(ritmo_gpu_median(), 14, 1e-9);
  set_env("HM_RITMO_SEM_GPU", "1");
  fake_clock_install();
  output();
  gpu_finish(5);
  gpu_finish(5);
  EXPECT_EQ(ritmo_gpu_phase(), 0);
}

TEST_F(Deadlines, GpuLineInDiagnosticMode) {
  fake_clock_install(true);
  output();
  d60(3);  // used offset 3.5
  const std::string log = capture_stderr([&] {
    for (int i = 0; i < 300; i++) gpu_finish(i < 150 ? 2 : 4);
  });
  EXPECT_EQ(log,
            "[lat] GPU terminou o intermediario 3.00 ms depois da saida (medio; p50 4.00 p90 4.00 p97 4.00 max 4.00), "
            "depois da fase em 150 de 300; fase da GPU 4.30 ms, tipica 4.30, usada 3.50 ms\n");
}

TEST_F(Deadlines, LatencyReportSeries) {
  EXPECT_EQ(capture_stderr([] {
              for (int i = 0; i < 700; i++) lat_report(2, 1);
            }),
            "") << "outside diagnostic mode";
  g_ritmo_host.diag = 1;
  struct Case {
    int series;
    int samples;
    const char* line;
  };
  const Case cases[] = {
      {0, 600, "[lat] saidas consecutivas (ideal 16,68): medio 2.00, desvio 1.00, max 3.0\n"},
      {1, 300, "[lat] quadro real: ms depois do inicio do trabalho do jogo (era ~33,4): medio 2.00, desvio 1.00, max 3.0 (fase phi 6.0 ms)\n"},
      {2, 300, "[lat] montar o intermediario (ms; sem a fase: + apresentacao): medio 2.00, desvio 1.00, max 3.0\n"},
      {3, 300, "[lat] lista do GE do quadro novo: comeco (ms depois da saida): medio 2.00, desvio 1.00, max 3.0\n"},
      {4, 300, "[lat] lista do GE do quadro novo: fim = quadro real enviado a GPU (ms depois da saida): medio 2.00, desvio 1.00, max 3.0\n"},
  };
  for (const Case& c : cases) {
    std::string log = capture_stderr([&] {
      for (int i = 0; i < c.samples - 1; i++) lat_report(c.series, i % 2 ? 3 : 1);
    });
    EXPECT_EQ(log, "") << c.series;
    log = capture_stderr([&] { lat_report(c.series, 3); });
    EXPECT_EQ(log, c.line);
  }
  EXPECT_EQ(capture_stderr([] { lat_report(7, 1); }), "");
}

}  // namespace
