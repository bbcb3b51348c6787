// The field's background loader: a queue of jobs pumped once per frame, one
// asynchronous file read at a time, a table of nine file resources of which a
// loaded one is answered at once, a pending one collects a waiting list and
// only the first request queues a job.
//
// A job (28 bytes from the field heap): +0x00 kind (0 file resource, 1 to 5
// other kinds), +0x04 step (0 not started, 1 data ready), +0x08 target (kind 0:
// its resource record), +0x0C the kind record (kinds 1 to 5), +0x10 user
// value, +0x14 next job, +0x18 callback.
//
// A kind record (kinds 1 to 5): +0x00 word for the finisher, +0x04 the loaded
// data, copied to +0x08 at completion, +0x10 and +0x14 the waiting list, +0x18
// nonzero: run the finisher, +0x1C word for the starter.
#include "swaps/field/field_data.h"

namespace {

constexpr u32 kNidCreateHeap = 0x1856E536, kNidCreatePool = 0x291D6262;
constexpr u32 kNidMode = 0x1F190478, kNidLanguage = 0x31454993;
constexpr u32 kNidFileSize = 0xD2A768F4, kNidReadFile = 0x8288EEBC, kNidHandOn = 0x4B0DABFA;
constexpr u32 kFileDevice = 3;

// The module's own functions.
constexpr u32 kAllocate = 0x7EF0, kRelease = 0x7F00, kCreatePool = 0x7F1C, kResetResourceTable = 0x8860;
constexpr u32 kFindRecord = 0x89BC, kEnqueueJob = 0x8A9C, kFinishJob = 0x8B78, kStartFileRead = 0x8D20;
constexpr u32 kOnFileRead = 0x8A34;
constexpr u32 kJoinWaiting = 0x8BC0, kAnswerWaiting = 0x8C9C, kResourceLoaded = 0x8028;
constexpr u32 kStartOther = 0x8E00, kFinishOther = 0x8390;

// Module data the loader reads or clears besides its records.
constexpr u32 kFileNameFormat = 0x39898;
constexpr u32 kNameByModeAndLanguage = 0x393CC, kLanguages = 6;
struct Zeroed {
  u32 offset, size;
};
// The game's loader state, in the order the reset clears it.
constexpr Zeroed kLoaderStateParts[] = {{0x7CE4E4, 388}, {0x7CE4A0, 68}, {0x7CE47C, 36}, {0x7CE338, 324}};

struct Job {
  static constexpr u32 size = 28;
  static constexpr u32 kind = 0x00, step = 0x04, target = 0x08, kind_record = 0x0C, user = 0x10, next = 0x14,
                       callback = 0x18;
};
struct KindRecord {
  static constexpr u32 finish_word = 0x00, loaded = 0x04, data = 0x08, waiting = 0x10, finish = 0x18,
                       start_word = 0x1C;
};
constexpr s32 kFileKind = 0, kLastKind = 5;
constexpr s32 kNotStarted = 0, kDataReady = 1;

u32 loader_addr(const SwapCtx* ctx, u32 field) { return field_addr<FieldLoader>(ctx, field); }
u32 loader_word(const SwapCtx* ctx, u32 field) { return guest_read32(loader_addr(ctx, field)); }
void set_loader_word(const SwapCtx* ctx, u32 field, u32 v) { guest_write32(loader_addr(ctx, field), v); }

void field_start_loader(SwapCtx* ctx) {
  guest_zero(field_addr<FieldLoader>(ctx), FieldLoader::size);
  set_loader_word(ctx, FieldLoader::heap, game_nid(ctx, kNidCreateHeap, kFieldHeapStart, kFieldHeapSize));
  game_rel(ctx, kCreatePool);
  game_rel(ctx, kResetResourceTable);
}

void field_create_pool(SwapCtx* ctx) {
  if (loader_word(ctx, FieldLoader::pool)) return;
  set_loader_word(ctx, FieldLoader::pool, game_nid(ctx, kNidCreatePool, kFieldPoolStart, kFieldPoolSize));
}

void field_pool_handle(SwapCtx* ctx) { swap_ret(ctx, loader_word(ctx, FieldLoader::pool)); }

// Linear search on each record's first word; -1 when absent.
void field_find_record(SwapCtx* ctx) {
  const u32 key = swap_arg(ctx, 0), first = swap_arg(ctx, 1), size = swap_arg(ctx, 3);
  const s32 count = static_cast<s32>(swap_arg(ctx, 2));
  for (s32 i = 0; i < count; ++i)
    if (guest_read32(first + static_cast<u32>(i) * size) == key) return swap_ret(ctx, static_cast<u32>(i));
  swap_ret(ctx, static_cast<u32>(-1));
}

void field_reset_resource_table(SwapCtx* ctx) {
  const u32 mode = game_nid(ctx, kNidMode);
  const u32 language = game_nid(ctx, kNidLanguage);
  for (u32 i = 0; i < FieldResources::count; ++i)
    guest_zero(field_addr<FieldResources>(ctx, FieldResources::entry * i + FieldResources::buffer),
               FieldResources::entry - FieldResources::buffer);
  const u32 name = swap_mod(ctx, kNameByModeAndLanguage) + 4u * (mode * kLanguages + language);
  guest_write32(field_addr<FieldResources>(ctx, FieldResources::name_b), guest_read32(name));
  for (u32 k = 0; k < FieldSystemSprites::count; ++k)
    guest_write32(field_addr<FieldSystemSprites>(ctx, FieldSystemSprites::entry * k + FieldSystemSprites::handle), 0);
  for (const Zeroed& part : kLoaderStateParts) guest_zero(swap_mod(ctx, part.offset), part.size);
}

// A key the table does not hold (or any index outside it) stops after the
// search, whose result stays in v0.
void field_request_resource(SwapCtx* ctx) {
  const u32 key = swap_arg(ctx, 0), callback = swap_arg(ctx, 1), user = swap_arg(ctx, 2);
  const u32 index = game_rel(ctx, kFindRecord, key, field_addr<FieldResources>(ctx), FieldResources::count,
                             FieldResources::entry);
  if (index >= FieldResources::count) return;
  const u32 rec = field_addr<FieldResources>(ctx, FieldResources::entry * index);
  if (guest_read32(rec + FieldResources::data)) {
    game_ptr(ctx, callback, rec + FieldResources::data, user);
    return;
  }
  guest_write32(rec + FieldResources::on_complete, 0);
  if (guest_read32(rec + FieldResources::requested)) {
    game_rel(ctx, kJoinWaiting, rec + FieldResources::waiting, callback, user);
    return;
  }
  guest_write32(rec + FieldResources::requested, 1);
  game_rel(ctx, kEnqueueJob, kFileKind, rec, 0, callback, user, 0);
}

// Inserted after a first job that is also the last, the job becomes the last:
// a later append then links after it and loses nothing.
void field_enqueue_job(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0), target = swap_arg(ctx, 1), kind_record = swap_arg(ctx, 2),
            callback = swap_arg(ctx, 3), user = swap_arg(ctx, 4), after_first = swap_arg(ctx, 5);
  const u32 job = game_rel(ctx, kAllocate, Job::size);
  if (!job) return swap_ret(ctx, 0);
  guest_write32(job + Job::kind, kind);
  guest_write32(job + Job::step, kNotStarted);
  guest_write32(job + Job::target, target);
  guest_write32(job + Job::kind_record, kind_record);
  guest_write32(job + Job::user, user);
  guest_write32(job + Job::next, 0);
  guest_write32(job + Job::callback, callback);
  const u32 first = loader_word(ctx, FieldLoader::first), last = loader_word(ctx, FieldLoader::last);
  if (!first) {
    set_loader_word(ctx, FieldLoader::first, job);
    set_loader_word(ctx, FieldLoader::last, job);
  } else if (after_first) {
    guest_write32(job + Job::next, guest_read32(first + Job::next));
    guest_write32(first + Job::next, job);
    if (first == last) set_loader_word(ctx, FieldLoader::last, job);
  } else {
    guest_write32(last + Job::next, job);
    set_loader_word(ctx, FieldLoader::last, job);
  }
  swap_ret(ctx, 1);
}

void field_finish_job(SwapCtx* ctx) {
  const u32 first = loader_word(ctx, FieldLoader::first);
  if (!first) return;
  set_loader_word(ctx, FieldLoader::first, guest_read32(first + Job::next));
  game_rel(ctx, kRelease, first);
}

void field_start_file_read(SwapCtx* ctx) {
  const u32 rec = swap_arg(ctx, 0);
  GuestScratch name(ctx, 256);
  game_import(ctx, "sprintf", name.addr, swap_mod(ctx, kFileNameFormat), guest_read32(rec + FieldResources::name_a),
              guest_read32(rec + FieldResources::name_b));
  const u32 size = game_nid(ctx, kNidFileSize, kFileDevice, name.addr);
  if (static_cast<s32>(size) <= 0) return swap_ret(ctx, 0);
  const u32 buffer = game_rel(ctx, kAllocate, size);
  guest_write32(rec + FieldResources::buffer, buffer);
  if (!buffer) return swap_ret(ctx, 0);
  const u32 hand_on = guest_read32(rec + FieldResources::hand_on) ? buffer : 0;
  game_nid(ctx, kNidReadFile, kFileDevice, name.addr, buffer, size, swap_mod(ctx, kOnFileRead), hand_on);
  set_loader_word(ctx, FieldLoader::busy, 1);
  swap_ret(ctx, 1);
}

// A failed read leaves busy set: the pump stays idle. A completion with no job
// queued advances nothing.
void field_on_file_read(SwapCtx* ctx) {
  const u32 hand_on = swap_arg(ctx, 0);
  const s32 result = static_cast<s32>(swap_arg(ctx, 1));
  if (result <= 0) return swap_ret(ctx, 0);
  const u32 job = loader_word(ctx, FieldLoader::first);
  if (hand_on) game_nid(ctx, kNidHandOn, 0, hand_on);
  if (job) guest_write32(job + Job::step, guest_read32(job + Job::step) + 1);
  set_loader_word(ctx, FieldLoader::busy, 0);
  swap_ret(ctx, 1);
}

// What a finished job runs before its callback when the flag word is set.
struct Finisher {
  u32 flag, offset, a0, a1;
};

// Answers a finished job: the loaded data moves to the data field, then the
// callback gets the data field's address, then the requests that waited (the
// list as it was before the callback ran), then the job leaves the queue.
void answer_job(SwapCtx* ctx, u32 job, u32 waiting, u32 loaded, u32 data, const Finisher& finisher) {
  GuestScratch list(ctx, 8);
  guest_write32(list.addr, guest_read32(waiting));
  guest_write32(list.addr + 4, guest_read32(waiting + 4));
  guest_write32(data, guest_read32(loaded));
  if (guest_read32(finisher.flag)) game_rel(ctx, finisher.offset, finisher.a0, finisher.a1);
  game_ptr(ctx, guest_read32(job + Job::callback), data, guest_read32(job + Job::user));
  if (guest_read32(list.addr)) game_rel(ctx, kAnswerWaiting, list.addr, data);
  game_rel(ctx, kFinishJob);
}

void finish_file_job(SwapCtx* ctx, u32 job) {
  const u32 rec = guest_read32(job + Job::target);
  answer_job(ctx, job, rec + FieldResources::waiting, rec + FieldResources::buffer, rec + FieldResources::data,
             {rec + FieldResources::on_complete, kResourceLoaded, guest_read32(rec + FieldResources::key), 0});
}

void finish_other_job(SwapCtx* ctx, u32 job, s32 kind) {
  const u32 rec = guest_read32(job + Job::kind_record);
  const u32 which = kind == 1 ? 0 : static_cast<u32>(kind - 1);
  answer_job(ctx, job, rec + KindRecord::waiting, rec + KindRecord::loaded, rec + KindRecord::data,
             {rec + KindRecord::finish, kFinishOther, which, guest_read32(rec + KindRecord::finish_word)});
}

void field_pump_loader(SwapCtx* ctx) {
  const u32 job = loader_word(ctx, FieldLoader::first);
  if (!job || loader_word(ctx, FieldLoader::busy)) return;
  const s32 kind = guest_read_s32(job + Job::kind), step = guest_read_s32(job + Job::step);
  if (kind == kFileKind && step == kNotStarted) {
    game_rel(ctx, kStartFileRead, guest_read32(job + Job::target));
  } else if (kind == kFileKind && step == kDataReady) {
    finish_file_job(ctx, job);
  } else if (kind > kFileKind && kind <= kLastKind && step == kNotStarted) {
    const u32 rec = guest_read32(job + Job::kind_record);
    game_rel(ctx, kStartOther, guest_read32(job + Job::target), rec + KindRecord::loaded,
             guest_read32(rec + KindRecord::start_word));
  } else if (kind > kFileKind && kind <= kLastKind && step == kDataReady) {
    finish_other_job(ctx, job, kind);
  }
}

void swaps_init_field_k() {
  field_register("libfield.StartLoader", 0x7B98, field_start_loader);
  field_register("libfield.CreatePool", kCreatePool, field_create_pool);
  field_register("libfield.PoolHandle", 0x7F64, field_pool_handle);
  field_register("libfield.FindRecord", kFindRecord, field_find_record);
  field_register("libfield.ResetResourceTable", kResetResourceTable, field_reset_resource_table);
  field_register("libfield.RequestResource", 0x7F70, field_request_resource);
  field_register("libfield.EnqueueJob", kEnqueueJob, field_enqueue_job);
  field_register("libfield.FinishJob", kFinishJob, field_finish_job);
  field_register("libfield.StartFileRead", kStartFileRead, field_start_file_read);
  field_register("libfield.OnFileRead", kOnFileRead, field_on_file_read);
  field_register("libfield.PumpLoader", 0x7BE4, field_pump_loader);
}
HM_STARTUP(swaps_init_field_k);

}  // namespace
