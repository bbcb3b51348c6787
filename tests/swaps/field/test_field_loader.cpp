// The field's resource loader against the fake game: a story of requests,
// reads and answers with the loader's replacements answering each other,
// queue shapes, the kinds other than files, the table's reset and search.
#include "field_game.h"

namespace {

using namespace fieldtest;

constexpr u32 kNidHeapAlloc = 0x41AABF28, kNidHeapFree = 0x20E340D9, kNidFileSize = 0xD2A768F4,
              kNidReadFile = 0x8288EEBC, kNidHandOn = 0x4B0DABFA, kNidMode = 0x1F190478, kNidLanguage = 0x31454993;
constexpr u32 kCallback = 0x08A30000;
// Module offsets of helpers that are stubbed so their calls and arguments can be checked.
constexpr u32 kJoinWaiting = 0x8BC0, kAnswerWaiting = 0x8C9C, kLoaded = 0x8028, kStartOther = 0x8E00,
              kFinishOther = 0x8390;
// The loader's and the heap's replacements.
const std::vector<u32> kLoaderOffsets = {0x7B98, 0x7F1C, 0x7F64, 0x89BC, 0x8860, 0x7F70, 0x8A9C,
                                         0x8B78, 0x8D20, 0x8A34, 0x7BE4, 0x7EF0, 0x7F00, 0x7F10};

// Resource records are 40 bytes apart; field is a byte offset inside one record.
u32 res(const FieldGame& g, u32 i, u32 field = 0) { return g.rec<FieldResources>(40 * i + field); }
u32 loader(const FieldGame& g, u32 field) { return guest_read32(g.rec<FieldLoader>(field)); }
std::vector<u32> queue(const FieldGame& g) {
  std::vector<u32> jobs;
  // Walks the next pointers at job +0x14 from the first job. The walk stops at 16 jobs, so a
  // looping list still ends.
  for (u32 j = loader(g, FieldLoader::first); j && jobs.size() < 16; j = guest_read32(j + 0x14)) jobs.push_back(j);
  return jobs;
}

TEST(FieldLoader, AStoryOfRequestsReadsAndAnswers) {
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    for (u32 o : kLoaderOffsets) g.at(o);
    g.k.import_sprintf(g.m);
    g.import(kNidHeapAlloc).answers([&](CpuContext* c) { c->gpr[R_V0] = g.k.heap(c->gpr[R_A1]); });
    g.import(kNidHeapFree);
    g.import(kNidFileSize).returns(0x800);
    std::string name_read;
    u32 completion = 0, hand_on = 0;
    // Captures the file name from a1, the completion address from t0 and the hand-on buffer from
    // t1, then reports the read as started.
    g.import(kNidReadFile).answers([&](CpuContext* c) {
      name_read = kit::guest_string(c->gpr[R_A1]);
      completion = c->gpr[R_T0];
      hand_on = c->gpr[R_T0 + 1];
      c->gpr[R_V0] = 1;
    });
    g.import(kNidHandOn);
    // The callback empties the waiting list: the waiting requests are answered from the copy made before it.
    g.fn(kCallback).answers([&](CpuContext*) { guest_write32(res(g, 1, 0x1C), 0); });
    // Writes two marker words into the buffer at a0. They show up again in the answer to the
    // waiting requests, which proves that answer reads a copy.
    g.at(kJoinWaiting).answers([](CpuContext* c) {
      guest_write32(c->gpr[R_A0], 0x3A17);
      guest_write32(c->gpr[R_A0] + 4, 0x3A18);
    });
    std::vector<u32> waiting_answered;
    g.at(kAnswerWaiting).answers([&](CpuContext* c) {
      waiting_answered = {guest_read32(c->gpr[R_A0]), guest_read32(c->gpr[R_A0] + 4), c->gpr[R_A1]};
    });
    g.at(kLoaded);
    g.load();
    g.k.chain(g.m, kLoaderOffsets);
    // The heap handle word; the job is later freed against this handle.
    guest_write32(kFieldHeapWord, 0x4EA9);
    // Nine records with keys 10 to 90. The words at +4 and +8 fill the name format, so record 1
    // reads "data/1_101.bin".
    for (u32 i = 0; i < 9; ++i) {
      guest_write32(res(g, i, 0), 10 * (i + 1));
      guest_write32(res(g, i, 4), i);
      guest_write32(res(g, i, 8), 100 + i);
    }
    guest_write32(res(g, 1, 0x0C), 1);  // the finished read hands its buffer on
    kit::put_string(g.mod(0x39898), "data/%d_%d.bin");

    // Two keys queued, then a repeated request joins the waiting list.
    g.run("libfield.RequestResource", {20, kCallback, 0x11});
    g.run("libfield.RequestResource", {30, kCallback, 0x22});
    const std::vector<u32> jobs = queue(g);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(loader(g, FieldLoader::last), jobs[1]);
    // Job layout: +8 points at the record, +0x10 holds the caller's argument and +0x18 the
    // callback.
    EXPECT_EQ(guest_read32(jobs[0] + 0x08), res(g, 1));
    EXPECT_EQ(guest_read32(jobs[0] + 0x10), 0x11u);
    EXPECT_EQ(guest_read32(jobs[0] + 0x18), kCallback);
    // Record +0x18 marks the key as queued. A second request for it then joins the waiting list at
    // +0x1C and adds no job.
    EXPECT_EQ(guest_read32(res(g, 1, 0x18)), 1u);
    g.run("libfield.RequestResource", {20, kCallback, 0x33});
    EXPECT_EQ(g.calls_differ({{off(kJoinWaiting), {res(g, 1, 0x1C), kCallback, 0x33}, {}}}), Lines{});
    EXPECT_EQ(queue(g), jobs);

    // The pump starts the first job's read; while it is in flight the pump waits.
    g.run("libfield.PumpLoader");
    EXPECT_EQ(name_read, "data/1_101.bin");
    const u32 buffer = guest_read32(res(g, 1, 0x10));
    EXPECT_NE(buffer, 0u);
    // The completion address is module offset 0x8A34. Because record 1's +0x0C is set, the buffer
    // is also passed as the hand-on value.
    EXPECT_EQ(completion, g.mod(0x8A34));
    EXPECT_EQ(hand_on, buffer);
    EXPECT_EQ(loader(g, FieldLoader::busy), 1u);
    // While busy is set the pump returns without any call.
    g.run("libfield.PumpLoader");
    EXPECT_TRUE(g.k.calls.empty());

    // The read completes through the address the read call recorded.
    const kit::Result done = g.k.call(completion, {hand_on, 0x800});
    EXPECT_EQ(done.v0, 1u);
    EXPECT_EQ(g.calls_differ({{nid(kNidHandOn), {0, buffer}, {}}}), Lines{});
    EXPECT_EQ(guest_read32(jobs[0] + 4), 1u);
    EXPECT_EQ(loader(g, FieldLoader::busy), 0u);

    // The next pump answers the callback, then the waiting list as it was before it.
    guest_write32(res(g, 1, 0x24), 1);
    g.run("libfield.PumpLoader");
    // The answer goes to the loaded hook with the key, then the callback with the record's result
    // word, then the waiting list. The waiting list is read from a copy 8 bytes below the pump's
    // entry sp, because the callback has already cleared +0x1C. Last, the finished job is freed
    // from the loader heap.
    EXPECT_EQ(g.calls_differ({{off(kLoaded), {20}, {}},
                              {ptr(kCallback), {res(g, 1, 0x14), 0x11}, {}},
                              {off(kAnswerWaiting), {kit::kStackTop - 0x100 - 8, res(g, 1, 0x14)}, {}},
                              {nid(kNidHeapFree), {0x4EA9, jobs[0]}, {}}}),
              Lines{});
    EXPECT_EQ(waiting_answered, (std::vector<u32>{0x3A17, 0x3A18, res(g, 1, 0x14)}));
    // Record +0x14 now holds the read buffer, and that is what every answer points at.
    EXPECT_EQ(guest_read32(res(g, 1, 0x14)), buffer);
    EXPECT_EQ(queue(g), std::vector<u32>{jobs[1]});

    // A loaded key is answered at once.
    g.run("libfield.RequestResource", {20, kCallback, 0x44});
    EXPECT_EQ(g.calls_differ({{ptr(kCallback), {res(g, 1, 0x14), 0x44}, {}}}), Lines{});
    EXPECT_EQ(queue(g), std::vector<u32>{jobs[1]});

    // A failed read leaves busy set: the pump then stays idle.
    g.run("libfield.PumpLoader");
    EXPECT_EQ(name_read, "data/2_102.bin");
    EXPECT_EQ(hand_on, 0u);
    // A completion with no data returns 0, leaves the job at step 0 and leaves busy at 1. No later
    // pump then starts anything.
    const kit::Result failed = g.k.call(completion, {0, 0});
    EXPECT_EQ(failed.v0, 0u);
    EXPECT_EQ(loader(g, FieldLoader::busy), 1u);
    EXPECT_EQ(guest_read32(jobs[1] + 4), 0u);
    g.run("libfield.PumpLoader");
    EXPECT_TRUE(g.k.calls.empty());
  }
}

TEST(FieldLoader, ARequestForAKeyNotInTheTableStopsAfterTheSearch) {
  FieldGame g;
  g.at(0x89BC).returns(0xFFFFFFFF);
  g.load();
  const kit::Result r = g.run("libfield.RequestResource", {99, kCallback, 1});
  EXPECT_EQ(g.k.calls.size(), 1u);
  EXPECT_EQ(r.v0, 0xFFFFFFFFu);
  EXPECT_EQ(r.changed, Ranges{});
}

// Three ways out of starting a read; each raises the name block again (the
// kit checks sp after every run).
TEST(FieldLoader, StartFileReadNamesTheFileAllocatesAndStartsTheRead) {
  struct Row {
    const char* what;
    u32 size, buffer, hand_on;
    u32 v0, buffer_word, busy;
    bool reads;
  };
  const Row rows[] = {
      {"no such file", 0, 0x08C40000, 0, 0, 0xEEEE, 0, false},
      {"a negative size", 0xFFFFFFF0, 0x08C40000, 0, 0, 0xEEEE, 0, false},
      {"no memory: the 0 is stored", 0x200, 0, 0, 0, 0, 0, false},
      {"started", 0x200, 0x08C40000, 0, 1, 0x08C40000, 1, true},
      {"started, buffer handed on", 0x200, 0x08C40000, 1, 1, 0x08C40000, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.k.import_sprintf(g.m);
    g.import(kNidFileSize).returns(row.size);
    g.at(0x7EF0).returns(row.buffer);
    g.import(kNidReadFile).returns(0x8288);
    g.load();
    // "f%02d_%d" with the record's words 7 and 12 builds the name "f07_12" on the stack, 256 bytes
    // below the entry frame.
    kit::put_string(g.mod(0x39898), "f%02d_%d");
    const u32 rec = res(g, 3);
    guest_write32(rec + 4, 7);
    guest_write32(rec + 8, 12);
    guest_write32(rec + 0x0C, row.hand_on);
    guest_write32(rec + 0x10, 0xEEEE);
    const kit::Result r = g.run("libfield.StartFileRead", {rec});
    const u32 name = kit::kStackTop - 0x100 - 256;
    std::vector<kit::Expected> want = {{"import sprintf (nid 7661e728)", {name, g.mod(0x39898), 7, 12}, {}},
                                       {nid(kNidFileSize), {3, name}, {}}};
    // Memory is requested only when the size is positive as a signed value. A zero or negative
    // size stops before it and leaves the buffer word at 0xEEEE.
    if (static_cast<s32>(row.size) > 0) want.push_back({off(0x7EF0), {row.size}, {}});
    if (row.reads)
      want.push_back({nid(kNidReadFile), {3, name, row.buffer, row.size, g.mod(0x8A34), row.hand_on ? row.buffer : 0}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(kit::guest_string(name), "f07_12");
    EXPECT_EQ(r.v0, row.v0);
    EXPECT_EQ(guest_read32(rec + 0x10), row.buffer_word);
    // Busy is set only when a read has actually started.
    EXPECT_EQ(loader(g, FieldLoader::busy), row.busy);
  }
}

TEST(FieldLoader, AReadCompletingWithNoJobQueuedOnlyClearsBusy) {
  FieldGame g;
  g.load();
  guest_write32(g.rec<FieldLoader>(FieldLoader::busy), 1);
  // With no job queued, a completion returns 1 and writes only the single busy byte.
  const kit::Result r = g.run("libfield.OnFileRead", {0, 0x40});
  EXPECT_EQ(r.v0, 1u);
  EXPECT_EQ(r.changed, (Ranges{{g.rec<FieldLoader>(FieldLoader::busy), 1}}));
}

// --- queue shapes ---

TEST(FieldLoader, InsertingAfterTheFirstJobKeepsEveryJobReachable) {
  // With 0 or 1 jobs queued, an insert after the first job lands at the end and becomes last. With
  // 2 queued it goes between them, and last is unchanged.
  for (u32 queued = 0; queued <= 2; ++queued) {
    SCOPED_TRACE(queued);
    FieldGame g;
    g.at(0x7EF0).answers([&](CpuContext* c) { c->gpr[R_V0] = g.k.heap(c->gpr[R_A0]); });
    g.load();
    std::vector<u32> jobs;
    auto enqueue = [&](u32 after_first) {
      const kit::Result r = g.run("libfield.EnqueueJob", {0, 0x700 + static_cast<u32>(jobs.size()), 0, kCallback, 5, after_first});
      EXPECT_EQ(r.v0, 1u);
      jobs.push_back(g.k.heap(0) - 32);  // the block the stand-in handed out
    };
    for (u32 i = 0; i < queued; ++i) enqueue(0);
    enqueue(1);  // the inserted job
    const u32 inserted = jobs.back();
    std::vector<u32> want = jobs;
    if (queued == 2) want = {jobs[0], inserted, jobs[1]};
    EXPECT_EQ(queue(g), want);
    EXPECT_EQ(loader(g, FieldLoader::last), queued == 2 ? jobs[1] : inserted);
    enqueue(0);  // a later append
    want.push_back(jobs.back());
    EXPECT_EQ(queue(g), want);
    EXPECT_EQ(loader(g, FieldLoader::last), jobs.back());
  }
}

TEST(FieldLoader, EnqueueFillsTheJobAndWithoutMemoryLeavesTheQueue) {
  FieldGame g;
  // The first allocation succeeds at 0x08C00000 and the second returns 0.
  g.at(0x7EF0).then(0x08C00000).returns(0);
  g.load();
  const kit::Result r = g.run("libfield.EnqueueJob", {3, 0x7A, 0x7B, kCallback, 0x7C, 0});
  EXPECT_EQ(g.calls_differ({{off(0x7EF0), {28}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 1u);
  // Seven words from 28 bytes: kind, step 0, the two values, the argument, a null next pointer and
  // the callback.
  const u32 want[] = {3, 0, 0x7A, 0x7B, 0x7C, 0, kCallback};
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(guest_read32(0x08C00000 + 4 * i), want[i]) << i;
  // Without memory the call returns 0, writes nothing and leaves the queue as it was.
  const kit::Result none = g.run("libfield.EnqueueJob", {0, 1, 2, 3, 4, 1});
  EXPECT_EQ(none.v0, 0u);
  EXPECT_EQ(none.changed, Ranges{});
  EXPECT_EQ(queue(g), std::vector<u32>{0x08C00000});
}

TEST(FieldLoader, FinishJobUnlinksAndReleasesTheFirstJob) {
  FieldGame g;
  g.at(0x7F00).returns(0x7F);
  g.load();
  // An empty queue makes no call and leaves v0 untouched.
  const kit::Result empty = g.run("libfield.FinishJob");
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(empty.v0, kit::kV0Sentinel);
  guest_write32(g.rec<FieldLoader>(FieldLoader::first), 0x08C00000);
  guest_write32(0x08C00014, 0x08C00100);
  const kit::Result r = g.run("libfield.FinishJob");
  // The first job is freed through 0x7F00, FinishJob returns that call's result, and the job's
  // next pointer becomes the first job.
  EXPECT_EQ(g.calls_differ({{off(0x7F00), {0x08C00000}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0x7Fu);
  EXPECT_EQ(loader(g, FieldLoader::first), 0x08C00100u);
}

// --- jobs of the other kinds ---

TEST(FieldLoader, ThePumpAdvancesJobsOfTheOtherKinds) {
  constexpr u32 kJob = 0x08C00000, kRec = 0x08C00100, kEntrySp = kit::kStackTop - 0x100;
  struct Row {
    s32 kind, step;
    u32 finish, waiting;
    std::vector<kit::Expected> calls;
  };
  // Kind 1 at step 0 starts with the job's value, record +4 and record word 7. At step 1 of kinds
  // 1, 2 and 5 the callback is answered and 0x8B78 follows. The finish call, which gets kind - 1
  // and record word 0, happens only when record word 6 is nonzero, and the waiting answer only
  // when word 4 is nonzero. Kind 6, and kinds 3 and 0 at step 2, make no call.
  const Row rows[] = {
      {1, 0, 0, 0, {{off(kStartOther), {0x7A, kRec + 4, 0x1C1C}, {}}}},
      {1, 1, 1, 0, {{off(kFinishOther), {0, 0xF0F0}, {}}, {ptr(kCallback), {kRec + 8, 0x5E}, {}}, {off(0x8B78), {}, {}}}},
      {2, 1, 1, 0x3A, {{off(kFinishOther), {1, 0xF0F0}, {}}, {ptr(kCallback), {kRec + 8, 0x5E}, {}},
                       {off(kAnswerWaiting), {kEntrySp - 8, kRec + 8}, {}}, {off(0x8B78), {}, {}}}},
      {5, 1, 0, 0, {{ptr(kCallback), {kRec + 8, 0x5E}, {}}, {off(0x8B78), {}, {}}}},
      {6, 0, 1, 1, {}},
      {3, 2, 1, 1, {}},
      {0, 2, 1, 1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind * 10 + row.step);
    FieldGame g;
    for (u32 o : {kStartOther, kFinishOther, kAnswerWaiting, 0x8B78u}) g.at(o);
    g.fn(kCallback);
    g.load();
    guest_write32(g.rec<FieldLoader>(FieldLoader::first), kJob);
    const u32 job[] = {static_cast<u32>(row.kind), static_cast<u32>(row.step), 0x7A, kRec, 0x5E, 0, kCallback};
    for (u32 i = 0; i < 7; ++i) guest_write32(kJob + 4 * i, job[i]);
    const u32 rec[] = {0xF0F0, 0xDA7A, 0, 0, row.waiting, 0x3B, row.finish, 0x1C1C};
    for (u32 i = 0; i < 8; ++i) guest_write32(kRec + 4 * i, rec[i]);
    g.run("libfield.PumpLoader");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    // Step 1 of kinds up to 5 copies record +4 into +8 before the callback is given +8.
    EXPECT_EQ(guest_read32(kRec + 8), row.step == 1 && row.kind <= 5 ? 0xDA7Au : 0u);
  }
}

// --- start, pool, table ---

TEST(FieldLoader, StartLoaderCreatesTheHeapAtItsFixedRangeAndThePoolOnce) {
  for (u32 base : kit::kBases) {
    FieldGame g(base);
    g.import(0x1856E536).returns(0x4EA9);
    g.at(0x7F1C);
    g.at(0x8860).returns(0x88);
    g.import(0x291D6262).returns(0x9001);
    g.load();
    fill_pattern(g.rec<FieldLoader>(), FieldLoader::size);
    const kit::Result r = g.run("libfield.StartLoader");
    // At every base the heap is created at the same range, 0x09240000 with 0x752900 bytes.
    // StartLoader returns what 0x8860 returns.
    EXPECT_EQ(g.calls_differ({{nid(0x1856E536), {0x09240000, 0x752900}, {}}, {off(0x7F1C), {}, {}}, {off(0x8860), {}, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, 0x88u);
    const u32 want[] = {0x4EA9, 0, 0, 0, 0};
    // The heap handle goes into the first loader word, and the next four words are zeroed.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(loader(g, 4 * i), want[i]);
    g.run("libfield.CreatePool");
    EXPECT_EQ(g.calls_differ({{nid(0x291D6262), {0x0920B700, 0x30000}, {}}}), Lines{});
    EXPECT_EQ(g.run("libfield.PoolHandle").v0, 0x9001u);
    guest_write32(g.rec<FieldLoader>(FieldLoader::pool), 0x9002);
    // With the pool word already set, CreatePool neither calls nor writes, and PoolHandle reports
    // the stored word.
    const kit::Result again = g.run("libfield.CreatePool");
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(again.changed, Ranges{});
    EXPECT_EQ(g.run("libfield.PoolHandle").v0, 0x9002u);
  }
}

TEST(FieldLoader, FindRecordSearchesTheFirstWords) {
  struct Row {
    u32 key, first, count, size, v0;
  };
  constexpr u32 kTable = 0x08C00000;
  // The key sits at the start of each record. Thirty is index 2 of nine, but a count of 2 covers
  // only 10 and 20, and a negative count finds nothing.
  const Row rows[] = {
      {30, kTable, 9, 40, 2}, {95, kTable, 9, 40, 0xFFFFFFFF}, {30, kTable, 2, 40, 0xFFFFFFFF},
      {10, 0, 0, 40, 0xFFFFFFFF},            // no read at all: the null table is never touched
      {10, 0, 0x80000000, 40, 0xFFFFFFFF},  // a negative count
      {50, kTable, 9, 80, 2},               // records of 80 bytes see the keys 10, 30, 50, ...
  };
  FieldGame g;
  g.load();
  for (u32 i = 0; i < 9; ++i) guest_write32(kTable + 40 * i, 10 * (i + 1));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const kit::Result r = g.run("libfield.FindRecord", {row.key, row.first, row.count, row.size});
    EXPECT_EQ(r.v0, row.v0);
    EXPECT_EQ(r.changed, Ranges{});
  }
}

TEST(FieldLoader, TheTableResetClearsStateFieldsSpriteHandlesAndTheLoaderState) {
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    g.import(kNidMode).returns(1);
    g.import(kNidLanguage).returns(2);
    g.load();
    fill_pattern(g.mod(0x38000), 0x2000);
    fill_pattern(g.mod(0x7CE000), 0x800);
    // A twelve-word table. The reset picks one entry from the mode and the language and stores it
    // in record 0's +8.
    for (u32 i = 0; i < 12; ++i) guest_write32(g.mod(0x393CC) + 4 * i, 0x500 + i);
    const kit::Result r = g.run("libfield.ResetResourceTable");
    EXPECT_EQ(g.calls_differ({{nid(kNidMode), {}, {}}, {nid(kNidLanguage), {}, {}}}), Lines{});
    Ranges want;
    for (u32 i = 0; i < 9; ++i) {
      if (i == 0) want.push_back({res(g, 0, 8), 4});
      // The reset writes 24 bytes from +0x10 of each of the nine records, plus record 0's +8.
      want.push_back({res(g, i, 0x10), 24});
    }
    // It also writes one word in each of 30 entries spaced 12 bytes apart, and then zeroes 816
    // bytes of loader state.
    for (u32 k = 0; k < 30; ++k) want.push_back({g.mod(0x396AC) + 12 * k, 4});
    want.push_back({g.mod(0x7CE338), 816});
    EXPECT_EQ(r.changed, want);
    EXPECT_EQ(guest_read32(res(g, 0, 8)), 0x508u);  // mode 1, language 2: entry 8
    for (u32 i = 0; i < 816; i += 4) ASSERT_EQ(guest_read32(g.mod(0x7CE338) + i), 0u);
  }
}

}  // namespace
