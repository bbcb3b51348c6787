// Requests, request states, the RAM cache, job choice and housekeeping, run on
// the test's thread with a moved clock and an in-memory image loader; and the
// number of threads a pack's preparation starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "support/host_files.h"
#include "support/test_env.h"
#include "textures/tex_fakes.h"

namespace {

// Pixels are packed with red in the low byte and alpha in the top byte; the first test expects a
// kRed image to average to 0x000000FF, without its top byte.
constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000;

// Each test starts from reset_tex_service() with workers marked as started and replacement on, so
// requests queue jobs that run_all then works off on the test's own thread.
struct Requests : testing::Test {
  void SetUp() override {
    reset_tex_service();
    g_tex.workers_started.store(true);
    g_tex_repl_active.store(true);
  }
  // Registers the path under the key in the index and gives the fake loader a solid w x h image
  // for the same path. The default selector 0xFFFFFFFF is what the tests use for an entry with no
  // particular selector.
  void add_png(uint32_t key, const std::wstring& path, uint32_t w, uint32_t h, uint32_t colour,
               uint32_t selector = 0xFFFFFFFF) {
    index_add_entry(key, selector, path);
    g_fake_tex.pngs[path] = solid_image(w, h, colour);
  }
  // Returns tex_request's answer as the tests read it: 0 for nothing to show, 1 for pending, 2 for
  // ready with *img set. A null img sends the image to a local that is then dropped; colour
  // 0xFFFFFFFF asks for the plain key, not a colour class.
  int ask(uint32_t key, std::shared_ptr<TexReplImg>* img = nullptr, uint32_t colour = 0xFFFFFFFF,
          uint32_t selector = 0) {
    std::shared_ptr<TexReplImg> tmp;
    return tex_request(key, selector, 0, 0, img ? img : &tmp, colour);
  }
  // Steps the worker until tex_worker_step reports that it took no job, so every queued job, and
  // any job those jobs queue, has run.
  void run_all() {
    while (tex_worker_step()) {
    }
  }
};

TEST_F(Requests, PendingReadyThenRamHit) {
  add_png(7, L"p\\a.png", 8, 8, kRed);
  EXPECT_EQ(ask(7), 1);
  fake_advance(5);
  // The second request 5 ms later finds the pending state, moves its time to now and queues
  // nothing more.
  EXPECT_EQ(ask(7), 1) << "the second request refreshes the pending state";
  EXPECT_EQ(g_tex.jobs.size(), 1u) << "two requests queue one job";
  EXPECT_EQ(g_tex.repl[7].time, fake_now_ms());
  run_all();
  std::shared_ptr<TexReplImg> img;
  EXPECT_EQ(ask(7, &img), 2);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 8u);
  EXPECT_EQ(img->avg_color, 0x000000FFu);
  // The mip list holds the levels below the 8 x 8 base: 4 x 4 + 2 x 2 + 1 x 1 = 16 + 4 + 1 = 21
  // pixels.
  EXPECT_EQ(img->mips.size(), 16u + 4 + 1);
  // Taking a ready image removes its request state, so a later request is answered from the RAM
  // cache, counted in ram_hits, and the loader is never called a second time.
  EXPECT_EQ(g_tex.repl.count(7), 0u) << "handed over once";
  std::shared_ptr<TexReplImg> again;
  EXPECT_EQ(ask(7, &again), 2);
  EXPECT_EQ(again, img) << "the RAM cache serves it";
  EXPECT_EQ(g_tex.ram_hits.load(), 1u);
  EXPECT_EQ(g_fake_tex.loads[L"p\\a.png"], 1);
  // A handed-out image is recorded in the recent list under its key together with the file it came
  // from.
  EXPECT_TRUE(g_tex_recent.changed);
  EXPECT_EQ(g_tex_recent.entries[7].path, L"p\\a.png");
}

// With no index entry the answer is 0; with an entry but replacement switched off it is still 0
// and no job is queued.
TEST_F(Requests, NothingWithoutIndexOrWhileOff) {
  EXPECT_EQ(ask(7), 0);
  add_png(7, L"p\\a.png", 8, 8, kRed);
  g_tex_repl_active.store(false);
  EXPECT_EQ(ask(7), 0);
  EXPECT_TRUE(g_tex.jobs.empty());
}

// The path has no image in the fake loader, so the load fails. Failure answers 0 while at most
// 10000 ms have passed: at exactly 10000 ms it is still 0, and only at 10001 ms is a new load
// queued.
TEST_F(Requests, FailureAnswersNoneForTenSecondsThenRetries) {
  index_add_entry(9, 0xFFFFFFFF, L"p\\missing.png");
  EXPECT_EQ(ask(9), 1);
  run_all();
  EXPECT_EQ(g_tex.failed.load(), 1u);
  EXPECT_EQ(ask(9), 0);
  fake_advance(10000);
  EXPECT_EQ(ask(9), 0) << "still within 10 s";
  fake_advance(1);
  EXPECT_EQ(ask(9), 1) << "a new load is queued";
  EXPECT_EQ(g_tex.jobs.size(), 1u);
}

TEST_F(Requests, ChosenCandidateBySelector) {
  // Two index entries for key 5 with different selectors: the requested selector picks its entry,
  // and a selector that matches none falls back to the first one added.
  add_png(5, L"p\\small.png", 4, 4, kRed, 0x202);
  add_png(5, L"p\\big.png", 8, 8, kBlue, 0x303);
  ask(5, nullptr, 0xFFFFFFFF, 0x303);
  ASSERT_EQ(g_tex.jobs.size(), 1u);
  EXPECT_EQ(g_tex.jobs[0].path, L"p\\big.png");
  EXPECT_EQ(g_tex.jobs[0].kind, kJobLoad) << "no colour: loaded by selector";
  // Clearing both the job list and the request state makes the next request start afresh instead
  // of finding the pending one.
  g_tex.jobs.clear();
  g_tex.repl.clear();
  ask(5, nullptr, 0xFFFFFFFF, 0x999);
  EXPECT_EQ(g_tex.jobs[0].path, L"p\\small.png") << "no selector matches: the first";
}

// Key 5 has two different images, so index_find_variants marks it as having variants. A colour
// then maps to a class from the upper four bits of each of its low three bytes: 0x10/0x20/0x30 and
// 0x1F/0x2F/0x3F share a class, while a change of 0x10 in any one byte gives another.
TEST_F(Requests, ColourClassesOfVariantKeys) {
  add_png(5, L"p\\red.png", 4, 4, kRed, 1);
  add_png(5, L"p\\blue.png", 4, 4, kBlue, 2);
  add_png(5, L"p\\red.png", 4, 4, kRed, 3);
  index_find_variants();
  ASSERT_TRUE(tex_key_has_variants(5));
  EXPECT_EQ(tex_request_key(5, 0x00102030), tex_request_key(5, 0x001F2F3F));
  EXPECT_NE(tex_request_key(5, 0x00102030), tex_request_key(5, 0x00202030));
  EXPECT_NE(tex_request_key(5, 0x00102030), tex_request_key(5, 0x00103030));
  EXPECT_NE(tex_request_key(5, 0x00102030), tex_request_key(5, 0x00102040));
  // Colour 0 still gets a class key, 5 XOR 0x9E3779B1, distinct from the plain key 5 that a
  // request without a colour uses.
  EXPECT_EQ(tex_request_key(5, 0), 5u ^ 0x9E3779B1u);
  EXPECT_EQ(ask(5, nullptr, 0x00102030), 1);
  EXPECT_EQ(ask(5, nullptr, 0x001F2F3F), 1);
  ASSERT_EQ(g_tex.jobs.size(), 1u) << "same colour class, same request";
  const TexJob& job = g_tex.jobs[0];
  EXPECT_EQ(job.kind, kJobChoose);
  EXPECT_EQ(job.key, tex_request_key(5, 0x00102030));
  EXPECT_EQ(job.target_color, 0x00102030u);
  // The candidate list holds each path once, in the order first added; the second red.png entry
  // adds nothing.
  EXPECT_EQ(job.candidates, (std::vector<std::wstring>{L"p\\red.png", L"p\\blue.png"}));
  ask(5, nullptr, 0x00FF0000);
  EXPECT_EQ(g_tex.jobs.size(), 2u) << "another class is another request";
  ask(5);
  ASSERT_EQ(g_tex.jobs.size(), 3u);
  EXPECT_EQ(g_tex.jobs[2].key, 5u) << "no colour given: the plain request";
  EXPECT_NE(g_tex.jobs[2].kind, kJobChoose);
}

// With a zero budget the loaded image is still handed over, but nothing stays in RAM, so the
// following request has to queue a new load.
TEST_F(Requests, RamBudgetZeroCachesNothing) {
  g_tex_ram_budget = 0;
  add_png(7, L"p\\a.png", 8, 8, kRed);
  ask(7);
  run_all();
  EXPECT_EQ(ask(7), 2);
  EXPECT_TRUE(g_tex.ram.empty());
  EXPECT_EQ(ask(7), 1) << "loaded again";
}

TEST_F(Requests, ImagesOverAQuarterOfTheBudgetAreHandedOverButNotCached) {
  g_tex_ram_budget = 4096;  // a 16 x 16 image with mips takes 1364 bytes, over 1024
  add_png(7, L"p\\a.png", 16, 16, kRed);
  ask(7);
  run_all();
  std::shared_ptr<TexReplImg> img;
  EXPECT_EQ(ask(7, &img), 2);
  EXPECT_TRUE(img);
  // The request is answered with the image, yet the cache rejects it because 1364 bytes exceed
  // 4096 / 4 = 1024.
  EXPECT_TRUE(g_tex.ram.empty());
}

// Each 250-word image takes 1000 bytes against a 4000-byte budget; the last argument is the
// entry's time of use. Making room removes the entries with the oldest use first: key 2 (10), then
// key 3 (20). Replacing key 1 frees its 1000 bytes for its 400, leaving 3200 in use. A 251-word
// image is 1004 bytes, over a quarter of 4000, so it is never stored.
TEST_F(Requests, LeastRecentlyUsedLeavesFirst) {
  auto img = [](size_t words) {
    auto p = std::make_shared<TexReplImg>();
    p->pixels.assign(words, 0);
    return p;
  };
  g_tex_ram_budget = 4000;
  // The tests take g_tex.lock around every direct call into the cache, housekeeping and job
  // choice.
  std::lock_guard<std::mutex> lock(g_tex.lock);
  tex_ram_cache_put(1, img(250), L"a", 30);
  tex_ram_cache_put(2, img(250), L"b", 10);
  tex_ram_cache_put(3, img(250), L"c", 20);
  EXPECT_EQ(g_tex.ram_used, 3000u);
  tex_ram_cache_put(4, img(250), L"d", 40);  // 4000 fits exactly
  EXPECT_EQ(g_tex.ram.size(), 4u);
  tex_ram_cache_put(5, img(200), L"e", 50);
  EXPECT_EQ(g_tex.ram.count(2), 0u) << "oldest use goes";
  EXPECT_EQ(g_tex.ram.size(), 4u);
  tex_ram_cache_put(6, img(250), L"f", 60);
  EXPECT_EQ(g_tex.ram.count(3), 0u);
  tex_ram_cache_put(1, img(100), L"a2", 70);  // replaces its own entry
  EXPECT_EQ(g_tex.ram[1].path, L"a2");
  EXPECT_EQ(g_tex.ram.count(4), 1u) << "the replaced entry's bytes make room: nothing else leaves";
  EXPECT_EQ(g_tex.ram_used, 400u + 1000 + 800 + 1000);
  tex_ram_cache_put(9, img(251), L"big", 80);
  EXPECT_EQ(g_tex.ram.count(9), 0u) << "over a quarter of the budget";
}

TEST_F(Requests, HousekeepingDropsUnpolledJobsAndStaleResults) {
  add_png(1, L"p\\1.png", 4, 4, kRed);
  add_png(2, L"p\\2.png", 4, 4, kRed);
  ask(1);
  ask(2);
  TexJob prefetch;
  prefetch.key = 3;
  prefetch.kind = kJobPrefetch;
  g_tex.jobs.push_back(prefetch);
  TexJob orphan;  // no state at all
  orphan.key = 4;
  g_tex.jobs.push_back(orphan);
  g_tex.repl[8] = TexReqState{kStateReady, std::make_shared<TexReplImg>(), fake_now_ms(), L""};
  fake_advance(3000);
  ask(2);  // polled again
  fake_advance(500);
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    tex_housekeeping(fake_now_ms());
  }
  ASSERT_EQ(g_tex.jobs.size(), 2u);
  EXPECT_EQ(g_tex.jobs[0].key, 2u);
  EXPECT_EQ(g_tex.jobs[1].kind, kJobPrefetch) << "prefetches are never dropped this way";
  EXPECT_EQ(g_tex.discarded.load(), 2u);
  EXPECT_EQ(g_tex.repl.count(1), 0u);
  EXPECT_EQ(g_tex.repl.count(8), 1u) << "ready for 3.5 s: kept";
  fake_advance(27000);
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    tex_housekeeping(fake_now_ms());
  }
  EXPECT_EQ(g_tex.repl.count(8), 0u) << "ready for over 30 s: dropped";
}

// Key 1 is requested at 0 and again at 20 ms, key 2 at 10 ms, and the prefetch was queued before
// all of them. Choice goes by latest request first and prefetches last, giving 1, 2, 3. The
// background job waits until kTexBackgroundDelayMs have passed from when it was queued.
TEST_F(Requests, JobChoiceMostRecentFirstPrefetchLastBackgroundAfterThirtySeconds) {
  add_png(1, L"p\\1.png", 4, 4, kRed);
  add_png(2, L"p\\2.png", 4, 4, kRed);
  TexJob prefetch;
  prefetch.key = 3;
  prefetch.kind = kJobPrefetch;
  g_tex.jobs.push_back(prefetch);
  ask(1);
  fake_advance(10);
  ask(2);
  fake_advance(10);
  ask(1);  // now the most recent
  TexJob bg;
  bg.kind = kJobPackPng;
  g_tex.background.push_back(bg);
  g_tex.background_start = fake_now_ms() + kTexBackgroundDelayMs;
  std::vector<uint32_t> order;
  std::lock_guard<std::mutex> lock(g_tex.lock);
  TexJob job;
  bool background = false;
  while (tex_choose_job(fake_now_ms(), &job, &background)) {
    EXPECT_FALSE(background);
    order.push_back(job.key);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));
  fake_advance(kTexBackgroundDelayMs);
  // Once the delay has passed the background job is chosen and background_running rises to 1; with
  // that one running, a second background job is refused.
  ASSERT_TRUE(tex_choose_job(fake_now_ms(), &job, &background));
  EXPECT_TRUE(background);
  EXPECT_EQ(g_tex.background_running, 1);
  g_tex.background.push_back(bg);
  EXPECT_FALSE(tex_choose_job(fake_now_ms(), &job, &background)) << "limit of one background worker";
}

// Two identical scale requests for key 11 queue one job. A 16 x 16 image with factor 4 comes back
// as 64 x 64. Polling returns 1 while the job waits, 2 once with the image, then 0; scaled images
// never enter the RAM cache.
TEST_F(Requests, ScaleJobsAndPolling) {
  std::vector<uint32_t> px(16 * 16, kRed);
  g_tex.threads_created.store(true);  // no real threads here
  tex_queue_scale(11, 16, 16, px.data(), 4);
  tex_queue_scale(11, 16, 16, px.data(), 4);
  EXPECT_EQ(g_tex.jobs.size(), 1u);
  std::shared_ptr<TexReplImg> img;
  EXPECT_EQ(tex_scale_poll(11, &img), 1);
  run_all();
  EXPECT_EQ(tex_scale_poll(11, &img), 2);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 64u);
  EXPECT_EQ(img->height, 64u);
  EXPECT_EQ(tex_scale_poll(11, &img), 0) << "handed over once";
  EXPECT_TRUE(g_tex.ram.empty());
}

// The fake loader with a pack switch while the file is read.
bool png_load_across_a_pack_switch(const std::wstring& p, uint32_t* w, uint32_t* h, std::vector<uint32_t>* px) {
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    // Raising the generation under the lock while the file is being read is what the worker sees
    // as a pack switch during its load.
    g_tex.generation++;
  }
  return fake_png_load(p, w, h, px);
}

// A result decoded across a generation change is thrown away: nothing is counted as loaded, the
// request stays pending and the RAM cache stays empty.
TEST_F(Requests, ALoadThatCrossesAPackSwitchRecordsNothing) {
  add_png(7, L"p\\a.png", 8, 8, kRed);
  ask(7);
  g_tex_io.png_load = png_load_across_a_pack_switch;
  run_all();
  EXPECT_EQ(g_tex.loaded.load(), 0u);
  EXPECT_EQ(g_tex.repl[7].state, kStatePending);
  EXPECT_TRUE(g_tex.ram.empty());
}

// The cache holds a BC7 image (64 bytes) and an RGBA one (4 pixels, 16 bytes). Refusing BC7
// switches it off, removes the BC7 entry and the ready state holding BC7, keeps the RGBA entry
// with its 16 bytes, and empties the background queue.
TEST_F(Requests, BC7RefusedDropsBc7Images) {
  g_tex_disk.bc7_on.store(true);
  auto bc7 = std::make_shared<TexReplImg>();
  bc7->bc7.assign(64, 1);
  auto rgba = std::make_shared<TexReplImg>();
  rgba->pixels.assign(4, 1);
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    tex_ram_cache_put(1, bc7, L"a", 1);
    tex_ram_cache_put(2, rgba, L"b", 1);
  }
  g_tex.repl[3] = TexReqState{kStateReady, bc7, fake_now_ms(), L""};
  g_tex.background.push_back(TexJob{});
  tex_bc7_refused();
  EXPECT_FALSE(g_tex_disk.bc7_on.load());
  EXPECT_EQ(g_tex.ram.count(1), 0u);
  EXPECT_EQ(g_tex.ram.count(2), 1u);
  EXPECT_EQ(g_tex.ram_used, 16u);
  EXPECT_EQ(g_tex.repl.count(3), 0u);
  EXPECT_TRUE(g_tex.background.empty());
}

// Paths the fake BC7 writer was given, in order, and the answer the fake free-space check returns;
// both are read by the compression test.
std::vector<std::wstring> g_written;
bool g_disk_low_answer = false;

TEST_F(Requests, APrefetchThatCrossesAPackSwitchRecordsNothing) {
  add_png(7, L"p\\a.png", 8, 8, kRed);
  TexJob prefetch;
  prefetch.kind = kJobPrefetch;
  prefetch.key = 7;
  prefetch.path = L"p\\a.png";
  g_tex.jobs.push_back(prefetch);
  g_tex_io.png_load = png_load_across_a_pack_switch;
  run_all();
  EXPECT_EQ(g_tex.prefetched.load(), 0u);
  EXPECT_TRUE(g_tex.ram.empty());
}

// Two packs that both replace key 0xa: the folder the mods give, and a loader
// that switches to the second pack (index rebuilt from its folder) while it
// reads the first pack's file.
std::wstring g_pack_folder;
// Stands in for g_mod_texture_folders so that tex_pack_switched rebuilds the index from the one
// folder named in g_pack_folder.
std::vector<std::wstring> current_pack_folder() { return {g_pack_folder}; }
const std::wstring kOldPackPng = L"switch_old\\0000000a.png", kNewPackPng = L"switch_new\\0000000a.png";

// Switches to the new pack and only then reads the file it was asked for, so the worker ends up
// holding the old pack's red image.
bool png_load_during_a_real_pack_switch(const std::wstring& p, uint32_t* w, uint32_t* h, std::vector<uint32_t>* px) {
  g_pack_folder = L"switch_new";
  tex_pack_switched();
  return fake_png_load(p, w, h, px);
}

// Whatever a worker decoded for the earlier pack is dropped: after the switch
// the key is neither handed out nor served from RAM with the old image, and the
// next requests load the new pack's file.
TEST_F(Requests, AnImageDecodedForTheEarlierPackIsNeverShownAfterASwitch) {
  // Empty host files are enough for the index rebuild to find both packs; their pixels come from
  // the fake loader's table.
  write_host_file("switch_old/0000000a.png", "");
  write_host_file("switch_new/0000000a.png", "");
  auto* kept_folders = g_mod_texture_folders;
  g_mod_texture_folders = current_pack_folder;
  g_tex.threads_created.store(true);  // no real threads here
  struct Case {
    const char* what;
    bool prefetch;
  } cases[] = {{"requested", false}, {"prefetched", true}};
  // The same sequence runs once for a request and once for a prefetch: start on the old pack, load
  // across a real switch, then check that neither tex_take_ready nor the RAM cache yields the red
  // image, and that the next load reads the new blue file exactly once.
  for (const Case& c : cases) {
    g_pack_folder = L"switch_old";
    tex_pack_switched();
    ASSERT_TRUE(tex_repl_active());
    ASSERT_EQ(g_tex_index.at(0xa).front().path, kOldPackPng);
    g_fake_tex.pngs[kOldPackPng] = solid_image(8, 8, kRed);
    g_fake_tex.pngs[kNewPackPng] = solid_image(8, 8, kBlue);
    if (c.prefetch) {
      TexJob prefetch;
      prefetch.kind = kJobPrefetch;
      prefetch.key = 0xa;
      prefetch.path = kOldPackPng;
      g_tex.jobs.push_back(prefetch);
    } else {
      ASSERT_EQ(ask(0xa), 1) << c.what;
    }
    g_tex_io.png_load = png_load_during_a_real_pack_switch;
    run_all();
    g_tex_io.png_load = fake_png_load;
    ASSERT_EQ(g_tex_index.at(0xa).front().path, kNewPackPng) << c.what;
    uint32_t key = 0;
    std::shared_ptr<TexReplImg> img;
    EXPECT_FALSE(tex_take_ready(&key, &img)) << c.what << ": the old image was handed out";
    EXPECT_EQ(ask(0xa, &img), 1) << c.what << ": the old image was shown";
    run_all();
    ASSERT_EQ(ask(0xa, &img), 2) << c.what;
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels[0], kBlue) << c.what;
    EXPECT_EQ(g_fake_tex.loads[kNewPackPng], 1) << c.what;
    // Load counts are cleared so that the second case counts only its own reads.
    g_fake_tex.loads.clear();
  }
  g_mod_texture_folders = kept_folders;
  g_tex_repl_active.store(false);
  tex_index_clear();
  remove_host_tree("switch_old");
  remove_host_tree("switch_new");
}

TEST_F(Requests, BackgroundCompressionSizeRuleDiskFullAndRamSwap) {
  g_tex_disk.bc7_on.store(true);
  const uint64_t saved_budget = g_tex_disk.budget;
  g_tex_disk.budget = 23000;  // one 128 x 128 chain (21 872 bytes with its header) passes 90 %, not 100 %
  g_bc7_disk_bytes.store(0);
  g_written.clear();
  // The cache file named here never exists, so every job has to compress instead of finding a
  // ready file.
  g_tex_io.cache_name = [](const std::wstring& png, std::wstring* out) {
    *out = L"no_such_cache\\" + png + L".bc7";
    return true;
  };
  // The fake writer adds each chain and its header to the disk total, which is what the disk
  // budget is checked against.
  g_tex_io.bc7_write = [](const std::wstring& path, const TexReplImg& img) {
    g_written.push_back(path);
    g_bc7_disk_bytes += img.bc7.size() + kTxbHeaderSize;
  };
  g_tex_io.disk_low = [] { return g_disk_low_answer; };
  g_fake_tex.pngs[L"odd.png"] = solid_image(120, 128, kRed);
  g_fake_tex.pngs[L"big.png"] = solid_image(128, 128, kRed);
  g_fake_tex.pngs[L"big2.png"] = solid_image(128, 128, kBlue);
  auto loaded = std::make_shared<TexReplImg>(solid_image(128, 128, kBlue));
  tex_build_mips(loaded.get());
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    tex_ram_cache_put(7, loaded, L"seven.png", 1);
  }
  auto job = [](int kind, const wchar_t* path) {
    TexJob j;
    j.kind = kind;
    j.path = path;
    return j;
  };
  TexJob compress = job(kJobCompress, L"seven.png");
  compress.key = 7;
  compress.image = loaded;
  // Order of work: odd.png is skipped by the size rule; big.png is written, 21872 bytes, above 90
  // % of 23000 (20700), so big2.png is dropped; the compress job still runs because 21872 is under
  // the full 23000.
  g_tex.background = {job(kJobPackPng, L"odd.png"), job(kJobPackPng, L"big.png"), job(kJobPackPng, L"big2.png"),
                      compress};
  EXPECT_TRUE(tex_worker_step());
  EXPECT_TRUE(g_written.empty()) << "120 x 128 does not meet the BC7 size rule";
  EXPECT_TRUE(tex_worker_step());
  ASSERT_EQ(g_written.size(), 1u);
  EXPECT_GE(g_tex.compressions.load(), 1u);
  ASSERT_EQ(g_tex.background.size(), 1u) << "the pack's files stop at 90 % of the disk budget";
  EXPECT_EQ(g_tex.background[0].kind, kJobCompress);
  EXPECT_TRUE(tex_worker_step());
  ASSERT_EQ(g_written.size(), 2u);
  ASSERT_EQ(g_tex.ram.count(7), 1u);
  // Compressing an image that is in RAM swaps the entry for its BC7 form and resets ram_used to
  // that form's size.
  EXPECT_FALSE(g_tex.ram[7].image->bc7.empty()) << "the RAM entry now holds the compressed image";
  EXPECT_EQ(g_tex.ram_used, tex_img_bytes(*g_tex.ram[7].image));
  EXPECT_EQ(g_tex.background_running, 0);
  EXPECT_FALSE(tex_worker_step());
  // With free space reported low, the compress job is still taken, but nothing is written and the
  // warning flag is set.
  g_disk_low_answer = true;
  g_tex.background.push_back(compress);
  EXPECT_TRUE(tex_worker_step());
  EXPECT_EQ(g_written.size(), 2u) << "under 4 GiB free nothing is written";
  EXPECT_TRUE(g_tex.low_space_warned.load());
  g_disk_low_answer = false;
  g_tex_disk.budget = saved_budget;
}

TEST_F(Requests, PrefetchWithinThreeQuartersOfTheBudget) {
  const uint64_t mb = uint64_t(1) << 20;
  g_tex_ram_budget = 256 * mb;
  add_png(1, L"pack\\textures\\1.png", 4, 4, kRed);
  add_png(2, L"pack\\textures\\2.png", 4, 4, kRed);
  add_png(3, L"pack\\textures\\3.png", 4, 4, kRed);
  add_png(4, L"pack\\textures\\4a.png", 4, 4, kRed, 1);
  add_png(4, L"pack\\textures\\4b.png", 4, 4, kBlue, 2);
  add_png(5, L"pack\\textures\\5.png", 4, 4, kRed);
  index_find_variants();
  g_tex_recent_file = L"recent_test.txt";
  write_host_file("recent_test.txt",
                  "00000001 00000001 104857600 E:\\old\\textures\\1.png\r\n"
                  "00000005 00000005 18446744073709551615 pack\\textures\\5.png\n"  // would wrap the sum
                  "00000002 00000002 104857600 pack\\textures\\2.png\n"
                  "00000003 00000003 52428800 pack\\textures\\3.png\n"
                  "00000004 00000004 1 pack\\textures\\4a.png\n"
                  "00000009 00000009 1 pack\\textures\\9.png\n"
                  "00000001 00000001 1 pack\\textures\\other.png\n");
  EXPECT_EQ(tex_prefetch_recent(), 2u);
  ASSERT_EQ(g_tex.jobs.size(), 2u);
  EXPECT_EQ(g_tex.jobs[0].key, 1u);
  EXPECT_EQ(g_tex.jobs[0].path, L"pack\\textures\\1.png") << "matched by the part after \\textures\\";
  EXPECT_EQ(g_tex.jobs[1].key, 3u);
  EXPECT_EQ(g_tex.jobs[1].kind, kJobPrefetch);
  // Prefetching records the key in the recent list with a last use of 0, and the prefetched RAM
  // entry gets last use 0 as well.
  EXPECT_EQ(g_tex_recent.entries[3].last_use_ms, 0u);
  run_all();
  uint32_t key = 0;
  std::shared_ptr<TexReplImg> img;
  ASSERT_TRUE(tex_take_ready(&key, &img));
  EXPECT_EQ(key, 1u);
  EXPECT_EQ(g_tex.ram[1].last_use, 0u) << "prefetched entries go first when room is needed";
  std::remove("recent_test.txt");
  EXPECT_EQ(tex_prefetch_recent(), 0u) << "no list: nothing";
}

// dump_file is an ordinary file, so the folder dump_file/a cannot be created and dumping switches
// off with the message shown. tex_dump_forget clears the remembered decision so that each case
// reads HM_TEX_DUMP again, and index.txt appears only when dumping is on.
TEST(TexDumpPaths, NestedFoldersAreCreatedOrDumpingIsOff) {
  g_tex_io.png_save = [](const std::wstring&, uint32_t, uint32_t, const uint32_t*) { return true; };
  remove_host_tree("dump_nested");
  write_host_file("dump_file", "");
  struct Case {
    const char* folder;
    bool on;
    const char* line;
  } cases[] = {
      {"dump_nested/a/b", true, "[texturas] despejando texturas em dump_nested/a/b\n"},
      {"dump_file/a", false, "[texturas] HM_TEX_DUMP: a pasta dump_file/a nao pode ser criada; nada sera despejado\n"},
  };
  const uint32_t px[4] = {};
  for (const Case& c : cases) {
    set_env("HM_TEX_DUMP", c.folder);
    tex_dump_forget();
    testing::internal::CaptureStderr();
    EXPECT_EQ(tex_dump_enabled(), c.on) << c.folder;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    tex_dump_png(1, 2, 2, 3, 0, px, true);
    EXPECT_EQ(std::filesystem::exists(std::string(c.folder) + "/index.txt"), c.on) << c.folder;
  }
  set_env("HM_TEX_DUMP", nullptr);
  tex_dump_forget();
  remove_host_tree("dump_nested");
  std::remove("dump_file");
}

#ifndef _WIN32  // a folder this long needs the native build's path limits
TEST(TexDumpPaths, APathThatDoesNotFitIsNotWritten) {
  // The lambda has to convert to a plain function, so it cannot capture; a static local is
  // reachable without a capture.
  static int saves = 0;
  g_tex_io.png_save = [](const std::wstring&, uint32_t, uint32_t, const uint32_t*) {
    saves++;
    return true;
  };
  // 580 bytes of folder: "/faltam/xxxxxxxx.png" makes 600, one over the buffer's room.
  std::string folder = "dump_long";
  while (folder.size() < 580) folder += "/" + std::string(std::min<size_t>(100, 579 - folder.size()), 'd');
  // Folder growth: "dump_long" is 9 bytes, five steps of "/" plus 100 'd' bring it to 514, and a
  // final "/" plus 65 'd' makes 580.
  ASSERT_EQ(folder.size(), 580u);
  std::filesystem::create_directories(folder);
  setenv("HM_TEX_DUMP", folder.c_str(), 1);
  tex_dump_forget();
  const uint32_t px[4] = {};
  tex_dump_png(1, 2, 2, 3, 0, px, false);
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "/index.txt")) << "nothing for a name that does not fit";
  tex_dump_png(2, 2, 2, 3, 0, px, true);  // "/00000002.png" fits
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(std::filesystem::exists(folder + "/index.txt"));
  unsetenv("HM_TEX_DUMP");
  tex_dump_forget();
  remove_host_tree("dump_long");
}
#endif

// Four cases set or unset the RAM, disk, BC7 and folder variables. A disk budget of 0 and
// HM_TEX_BC7=0 each switch BC7 off and are named as the reason; a value of 2 leaves it on. RAM is
// compared only in cases that set it.
TEST(TexSettings, ReadFromTheEnvironmentOnce) {
  const struct {
    const char *ram, *disk, *bc7, *dir;
    uint64_t want_ram, want_disk;
    bool want_bc7;
    const wchar_t* want_dir;
    const char* off_reason;  // what the preparation mode names when BC7 is off
  } cases[] = {
      {"64", nullptr, nullptr, nullptr, uint64_t(64) << 20, uint64_t(8192) << 20, true, L"texcache", ""},
      {"0", "0", nullptr, "c:/cache", 0, 0, false, L"c:/cache", "HM_TEX_DISK_MB=0"},
      {nullptr, "100", "0", nullptr, 0, uint64_t(100) << 20, false, L"texcache", "HM_TEX_BC7=0"},
      {nullptr, nullptr, "2", nullptr, 0, uint64_t(8192) << 20, true, L"texcache", ""},
  };
  for (const auto& c : cases) {
    set_env("HM_TEX_RAM_MB", c.ram);
    set_env("HM_TEX_DISK_MB", c.disk);
    set_env("HM_TEX_BC7", c.bc7);
    set_env("HM_TEX_CACHE_DIR", c.dir);
    tex_settings_forget();
    tex_settings_init();
    if (c.ram) {
      EXPECT_EQ(g_tex_ram_budget, c.want_ram);
    }
    EXPECT_EQ(g_tex_disk.budget, c.want_disk);
    EXPECT_EQ(g_tex_disk.bc7_on.load(), c.want_bc7);
    EXPECT_EQ(g_tex_disk.folder, c.want_dir);
    const char* reason = tex_bc7_off_reason();
    EXPECT_EQ(std::string(reason ? reason : ""), c.off_reason);
    // Changing the variable and calling init again leaves the budget unchanged: settings are read
    // only on the first init after tex_settings_forget.
    set_env("HM_TEX_RAM_MB", "1");
    tex_settings_init();
    if (c.ram) {
      EXPECT_EQ(g_tex_ram_budget, c.want_ram) << "read once";
    }
  }
  // Clearing every variable and reading again leaves the defaults in place for later tests.
  for (const char* name : {"HM_TEX_RAM_MB", "HM_TEX_DISK_MB", "HM_TEX_BC7", "HM_TEX_CACHE_DIR"}) set_env(name, nullptr);
  tex_settings_forget();
  tex_settings_init();
}

// Machine memory gives 512 MiB at 4 GiB and 1024 MiB at 16 GiB, with a floor of 256 MiB at 1 GiB
// or unknown memory; an explicit value replaces it. Workers: 2 at 4 and at 1 processor, 8 at 12;
// the setting is raised to at least 1 and capped at 16. Pack preparation uses processors minus
// one, kept within 1 to 16.
TEST(TexFigures, BudgetsAndThreadCounts) {
  EXPECT_EQ(tex_ram_budget_for(nullptr, uint64_t(4) << 30), uint64_t(512) << 20);
  EXPECT_EQ(tex_ram_budget_for(nullptr, uint64_t(16) << 30), uint64_t(1024) << 20);
  EXPECT_EQ(tex_ram_budget_for(nullptr, uint64_t(1) << 30), uint64_t(256) << 20);
  EXPECT_EQ(tex_ram_budget_for(nullptr, 0), uint64_t(256) << 20);
  EXPECT_EQ(tex_ram_budget_for("0", uint64_t(16) << 30), 0u);
  EXPECT_EQ(tex_ram_budget_for("100", 0), uint64_t(100) << 20);
  EXPECT_EQ(tex_disk_budget_for(nullptr), uint64_t(8192) << 20);
  EXPECT_EQ(tex_disk_budget_for("0"), 0u);
  EXPECT_EQ(tex_worker_count_for(4, nullptr), 2);
  EXPECT_EQ(tex_worker_count_for(12, nullptr), 8);
  EXPECT_EQ(tex_worker_count_for(1, nullptr), 2);
  EXPECT_EQ(tex_worker_count_for(12, "0"), 1);
  EXPECT_EQ(tex_worker_count_for(12, "40"), 16);
  EXPECT_EQ(tex_worker_count_for(12, "5"), 5);
  EXPECT_EQ(tex_background_limit_for(2), 1);
  EXPECT_EQ(tex_background_limit_for(3), 1);
  EXPECT_EQ(tex_background_limit_for(8), 2);
  EXPECT_EQ(pack_prepare_thread_count(2), 1);
  EXPECT_EQ(pack_prepare_thread_count(1), 1);
  EXPECT_EQ(pack_prepare_thread_count(32), 16);
  EXPECT_EQ(pack_prepare_thread_count(8), 7);
  EXPECT_EQ(pack_prepare_thread_count(16), 15);
  EXPECT_EQ(pack_prepare_thread_count(17), 16);
  EXPECT_EQ(pack_prepare_thread_count(18), 16);
  EXPECT_EQ(pack_prepare_thread_count(0), 1) << "an unknown processor count";
}

// The threads that load a pack's PNGs while it is prepared. Each holds its first
// file until every thread the rule allows has one, then a little longer in case
// one more turns up, so that every thread started is seen.
struct PrepareGate {
  // m guards every field; threads holds each distinct thread that reached the loader, expected is
  // set by the test, and open releases every waiting thread.
  std::mutex m;
  std::condition_variable cv;
  std::set<std::thread::id> threads;
  size_t expected = 0;
  bool open = false;
};
PrepareGate g_gate;

bool gated_png_load(const std::wstring&, uint32_t*, uint32_t*, std::vector<uint32_t>*) {
  std::unique_lock<std::mutex> l(g_gate.m);
  // Each arrival is recorded and announced so that threads already waiting can check the count
  // again.
  g_gate.threads.insert(std::this_thread::get_id());
  g_gate.cv.notify_all();
  if (!g_gate.open) {
    // A bound of its own: too few threads end the wait and fail the count.
    g_gate.cv.wait_for(l, std::chrono::seconds(20),
                       [] { return g_gate.open || g_gate.threads.size() >= g_gate.expected; });
    g_gate.cv.wait_for(l, std::chrono::milliseconds(300),
                       [] { return g_gate.open || g_gate.threads.size() > g_gate.expected; });
    // Whichever waiter finishes first opens the gate for all of them; later loads skip both waits.
    g_gate.open = true;
    g_gate.cv.notify_all();
  }
  return false;  // nothing to compress: only the threads are counted
}

TEST(TexPrepare, AllProcessorsButOneWithinOneToSixteenThreads) {
  reset_tex_service();
  remove_host_tree("prep_pack");
  remove_host_tree("prep_base");
  std::filesystem::create_directories("prep_pack");
  // Writing 40 files ensures that, even at the maximum of 16 threads, each one gets a file before
  // the gate opens.
  constexpr int kFiles = 40;  // more than the most threads
  for (int i = 1; i <= kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "prep_pack/%08x.png", i);
    write_host_file(name, "");
  }
  const int processors = tex_processor_count();
  // The same rule as pack_prepare_thread_count: processors minus one, clamped to 1..16.
  g_gate.expected = size_t(std::clamp(processors - 1, 1, 16));
  g_tex_io.cache_name = [](const std::wstring& png, std::wstring* out) {
    *out = png + L".txb";  // never there: every file is to be prepared
    return true;
  };
  g_tex_io.png_load = gated_png_load;
  // A real 1 ms sleep, so the preparation's waits pass while the gated threads hold their files.
  g_tex_clock.sleep_ms = [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  g_tex_disk.bc7_on.store(true);
  // The cache folder is kept and put back after preparation.
  const std::wstring folder = g_tex_disk.folder;
  double last = 0;
  std::wstring error;
  EXPECT_TRUE(pack_prepare(L"prep_pack", L"prep_base\\", 0,
                           [](double fraction, const wchar_t*, void* user) { *static_cast<double*>(user) = fraction; },
                           &last, &error));
  // Counting distinct thread ids shows how many threads the preparation started; the progress
  // callback's last fraction must be 1.0, with no error text.
  EXPECT_EQ(g_gate.threads.size(), g_gate.expected) << processors << " processors";
  EXPECT_EQ(last, 1.0);
  EXPECT_EQ(error, L"");
  g_tex_disk.folder = folder;
  reset_tex_service();
  remove_host_tree("prep_pack");
  remove_host_tree("prep_base");
}

TEST(TexRecent, LinesRelativePartsAndSelection) {
  RecentLine l;
  // Fields are two hex keys, a decimal size, and a path that runs to the line end, spaces
  // included, without the CR LF. A line with no path, or a key that is not hex, is rejected.
  ASSERT_TRUE(recent_parse_line("0000abcd 12345678 1048576 C:\\x\\textures\\a b.png\r\n", &l));
  EXPECT_EQ(l.request_key, 0xabcdu);
  EXPECT_EQ(l.tex_key, 0x12345678u);
  EXPECT_EQ(l.size, 1048576u);
  EXPECT_EQ(l.path, "C:\\x\\textures\\a b.png");
  EXPECT_FALSE(recent_parse_line("0000abcd 12345678 1048576\n", &l));
  EXPECT_FALSE(recent_parse_line("zz 1 2 x\n", &l));
  // The relative part follows the last textures folder, whichever separator is used; a path
  // without one is kept whole.
  EXPECT_EQ(recent_relative_part(L"C:\\a\\textures\\b\\textures\\c.png"), L"c.png");
  EXPECT_EQ(recent_relative_part(L"/home/textures/d/e.png"), L"d/e.png");
  EXPECT_EQ(recent_relative_part(L"x\\y.png"), L"x\\y.png");
  const uint64_t mb = uint64_t(1) << 20;
  // With 192 MiB allowed, entries go by latest use: a (100 MiB) fits, e's near-maximal size is
  // skipped without overflow, b would reach 200 MiB, c brings the total to 150 MiB, and d, never
  // used, comes last.
  std::vector<RecentTexture> r = {
      {1, 1, L"a", 100 * mb, 30}, {2, 2, L"b", 100 * mb, 20}, {3, 3, L"c", 50 * mb, 10}, {4, 4, L"d", 1, 0},
      {5, 5, L"e", UINT64_MAX - 10 * mb, 25}};  // a damaged size: the sum must not wrap
  std::vector<RecentTexture> chosen = recent_select(r, 256 * mb);
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[0].request_key, 1u);
  EXPECT_EQ(chosen[1].request_key, 3u) << "later, smaller lines still fit under 192 MiB";
  EXPECT_EQ(chosen[2].request_key, 4u) << "never used comes last";
  // A budget from a huge setting: three quarters of it, not of a wrapped product.
  chosen = recent_select({{6, 6, L"f", uint64_t(1) << 63, 5}}, UINT64_MAX);
  EXPECT_EQ(chosen.size(), 1u);
}

}  // namespace
