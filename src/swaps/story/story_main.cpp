// The story module's spine: its thread's main function, the reset of its
// working blocks, the start-up (save block, archives, a new or a resumed
// story), the per-frame step machine, the advance of story time, and the
// field requests and place choice of the map step.
//
// Requests go to the rest of the game with a parameter block on the guest
// stack and are answered while the story thread waits a frame at a time; the
// waits have no timeout, as the game's own have none.
#include "swaps/story/story_data.h"

namespace {

constexpr u32 kNidWaitFrame = 0xF1BC43DB;
constexpr u32 kNidPost = 0x86220A06, kNidPoll = 0x79E5F8B7;

// The module's functions that have replacements, by their names.
constexpr u32 kResetAll = 0xF0, kStart = 0x8A0C, kStep = 0x90EC, kStepState = 0x9500, kAdvanceTime = 0x9550,
              kFinishVoiceLoads = 0xAC38, kEnterMap = 0xAC9C, kPlaceChosen = 0xAD68, kFieldSetup = 0x9718,
              kPlaceMenu = 0xA850, kStartPlaceChoice = 0xAB1C, kPlaceChoiceDone = 0xAB7C, kSetOverlayState = 0x130F8;
constexpr u32 kSetStoryPhase = 0x12FB8, kStoryPhase = 0x13028, kStoryPhaseIsOne = 0x13034, kStoryMode = 0x130A8,
              kSetStoryMode = 0x13098, kSetFlag44D4 = 0x1307C, kSetFlag44D8 = 0x131DC, kFieldStateMode = 0xCC88,
              kModuleLoaded = 0x13754, kSetHidden = 0x15DC, kPlayerCharacter = 0x28A0, kPlayerValue = 0x2370,
              kDayChanged = 0x807C, kAfterFirstBreak = 0x76B4, kHolidayValueAfter = 0x75B8, kFlagBit = 0x79C0,
              kLoadAllCharacters = 0x658, kEventIdForMode = 0x128CC, kObjectIdOfCharacter = 0xD708,
              kIsHidden = 0x1624, kPlaceTextNumber = 0xE1EC, kDateFieldPointers = 0x7F4C, kPlayerField30 = 0x23F8,
              kPlayerField84 = 0x2608, kPlayerField2C = 0x277C, kOpenArchives = 0xE770, kLoadTables = 0xE868,
              kFinishSoundLoads = 0x13AD8, kStartVoiceScenes = 0x13998, kSwitchModule = 0xBBE4,
              kStartMapSoundScene = 0x13C34;
// Module functions without replacements.
constexpr u32 kSetPlace = 0x2334, kSetPlayerCharacter = 0x2890, kSetEventFlag = 0x77CC;

// Every read and write of the step machine's words goes through this address, so story_start,
// new_story, story_step and the map functions all share one step word and one kind word.
u32 step_addr(const SwapCtx* ctx, u32 field) { return story_addr<StoryStep>(ctx, field); }
void set_step(const SwapCtx* ctx, u32 step) { guest_write32(step_addr(ctx, StoryStep::step), step); }

// Gives up one frame; every polling loop in this file calls it between checks.
void wait_frame(SwapCtx* ctx) { game_nid(ctx, kNidWaitFrame); }

// --- main loop and start-up ---

void story_main(SwapCtx* ctx) {
  game_import(ctx, "sceKernelChangeCurrentThreadAttr", 0, 0x4000);
  game_nid(ctx, 0xA200D82D);
  game_rel(ctx, kResetAll);
  wait_frame(ctx);
  game_nid(ctx, 0xC2E59A21, 2, swap_mod(ctx, 0x260), swap_mod(ctx, 0x268));
  // A 0 from kStart skips the loop and goes straight to the closing calls; otherwise the do-while
  // runs at least one step, then one step per frame until kStepState returns nonzero.
  if (game_rel(ctx, kStart)) {
    do {
      game_rel(ctx, kStep);
      wait_frame(ctx);
    } while (!game_rel(ctx, kStepState));
  }
  // The same NID as before the loop, now called with 0 in place of 2 and the two module addresses.
  game_nid(ctx, 0xC2E59A21, 0);
  game_nid(ctx, 0x13A4081A, 1);
  wait_frame(ctx);
  game_rel(ctx, 0x1A4);
  game_rel(ctx, 0x904C);
}

// The reset functions, in their order, by their addresses in the sibling game.
constexpr u32 kResets[] = {0x08F05128, 0x08F0B11C, 0x08F053E4, 0x08F0F284, 0x08EFECFC, 0x08EFCC70, 0x08F0BCF0,
                           0x08F03DE4, 0x08EFF418, 0x08F094D8, 0x08F0C2A0, 0x08F0E098, 0x08F0C678, 0x08F0E548,
                           0x08F0EFEC, 0x08F0FBE8, 0x08F09718, 0x08F0FEF4, 0x08F101B8, 0x08F10324};

void story_reset_all(SwapCtx* ctx) {
  // Each address is mapped through story_sibling and called with no arguments, in the order of
  // kResets.
  for (u32 reset : kResets) game_ptr(ctx, story_sibling(ctx, reset));
}

// The Bind replacements and the save block's pieces handed to them (a0, a1, a2; ~0u: none).
struct SaveBind {
  // Offset of the module function called for this row.
  u32 offset;
  // Offsets into the save block; each becomes the block's base plus the offset, or 0 for kNone.
  u32 pieces[3];
};
constexpr u32 kNone = ~0u;
constexpr SaveBind kSaveBinds[] = {
    {0x298, {StorySaveBlock::character_states, StorySaveBlock::progress, kNone}},
    {0xF318, {StorySaveBlock::mail, kNone, kNone}},
    {0x128AC, {StorySaveBlock::mode, kNone, kNone}},
    {0x2A5C, {StorySaveBlock::registers, kNone, kNone}},
    {0x230C, {StorySaveBlock::player, StorySaveBlock::player_aux, kNone}},
    {0x740C, {StorySaveBlock::date, StorySaveBlock::last_day, StorySaveBlock::flags}},
    {0xCB00, {StorySaveBlock::field_state, kNone, kNone}},
    {0xF8C8, {StorySaveBlock::items, kNone, kNone}},
    {0x116C0, {StorySaveBlock::cards, kNone, kNone}},
    {0x11B70, {StorySaveBlock::shop, kNone, kNone}},
    {0x12614, {StorySaveBlock::lessons, kNone, kNone}},
    {0x13210, {StorySaveBlock::morning, kNone, kNone}},
    {0x1394C, {StorySaveBlock::module_list, kNone, kNone}},
};

void bind_save_block(SwapCtx* ctx) {
  // The block's base comes from this NID call; every piece below is an offset from it.
  const u32 block = game_nid(ctx, 0x4605E594);
  for (const SaveBind& b : kSaveBinds) {
    u32 args[3] = {};
    // Example: the mail row passes a0 = block + mail and a1 = a2 = 0; all three registers are set
    // for every row.
    for (int i = 0; i < 3; ++i) args[i] = b.pieces[i] == kNone ? 0 : block + b.pieces[i];
    game_rel(ctx, b.offset, args[0], args[1], args[2]);
  }
}

// The start record's first halfword: resume flag, phase, character selector.
constexpr u32 kStartRecordSize = 16;
// Bit 0 is the resume flag, bits 1 to 3 the phase, bits 4 to 11 the selector; for h = 0x0235 the
// phase is 2 and the selector 0x23.
u32 start_phase(u32 h) { return (h >> 1) & 7; }
u32 start_selector(u32 h) { return (h >> 4) & 0xFF; }

// Waits a frame after the game's step at 0xAE54.
void step_and_wait(SwapCtx* ctx) {
  // The frame wait comes after the module's own step call, before a place is entered.
  game_rel(ctx, 0xAE54);
  wait_frame(ctx);
}

// Enters the place kind k with value v.
void enter_place(SwapCtx* ctx, u32 kind, u32 value) {
  // The result of 0x122AC goes to 0xECE0; then 0x12C2C gets the kind, ~0u and the value, and
  // 0x11B90 follows.
  game_rel(ctx, 0xECE0, game_rel(ctx, 0x122AC));
  game_rel(ctx, 0x12C2C, kind, ~0u, value);
  game_rel(ctx, 0x11B90);
}

// A resumed story: the calls of its story mode; returns the first step.
u32 resume_story(SwapCtx* ctx) {
  // The flag and a time advance of kind 1 come before the mode is read, on every resumed path.
  game_rel(ctx, kSetFlag44D4, 1);
  game_rel(ctx, kAdvanceTime, 1);
  if (game_rel(ctx, kFieldStateMode)) game_rel(ctx, 0xEE20, game_rel(ctx, 0xCC4C));
  // The mode is compared signed, so a negative mode falls to the default case, as 0 to 2 do.
  const s32 mode = static_cast<s32>(game_rel(ctx, kStoryMode));
  switch (mode) {
    case 3:
      // Step 34 is a slot step: (34 - 13) / 3 + 1 = 8 with phase 0, so story_step loads slot 8
      // next.
      return 34;
    case 4:
    case 5: {
      step_and_wait(ctx);
      const u32 r = game_nid(ctx, 0x885E0882);
      const u32 kind = guest_read32(r + 32);
      // Word +32 of the reply picks the getter: 2 selects 0x122DC, 1 selects 0x122CC, anything
      // else 0x122EC; words +36, +40 and +44 go to three setters before the place of kind 6 is
      // entered.
      const u32 value = game_rel(ctx, kind == 2 ? 0x122DC : kind == 1 ? 0x122CC : 0x122EC);
      game_rel(ctx, 0x28E8, guest_read32(r + 36));
      game_rel(ctx, 0x28C8, guest_read32(r + 40));
      game_rel(ctx, 0x28D8, guest_read32(r + 44));
      enter_place(ctx, 6, value);
      // Step 11 runs 0xB788 through story_step.
      return 11;
    }
    case 6:
      step_and_wait(ctx);
      game_rel(ctx, 0x12C2C, 13, ~0u, ~0u);
      game_rel(ctx, 0x11B90);
      return 11;
    case 7:
      game_rel(ctx, 0x11B90);
      // Step 37 is slot 9 with phase 0: (37 - 13) / 3 + 1 = 9.
      return 37;
    case 8: {
      step_and_wait(ctx);
      game_rel(ctx, 0x122BC);
      const u32 r = game_nid(ctx, 0x885E0882);
      // Here only 1 selects 0x122CC; every other kind, 0 included, selects 0x122DC.
      const u32 value = game_rel(ctx, guest_read32(r + 32) == 1 ? 0x122CC : 0x122DC);
      game_rel(ctx, 0x28E8, guest_read32(r + 36));
      enter_place(ctx, 7, value);
      return 11;
    }
    case 9:
      // Step 1 enters the map straight away.
      return 1;
    default:  // below 3 or above 9
      step_and_wait(ctx);
      // Step 5 runs 0xAF94 through story_step.
      return 5;
  }
}

// Each is called once with 0 by new_story, after the per-character and per-index calls.
constexpr u32 kNewStoryResets[] = {0x128B8, 0x2A68, 0x2320, 0x7428, 0xCB0C, 0xF8D4,
                                   0x11B7C, 0x12620, 0x1321C, 0x13958, 0x9B0};

void new_story(SwapCtx* ctx, u32 record) {
  // Two module functions get each character's index; then 0xF324 gets every index 0 to 99.
  for (u32 n = 0; n < kStoryCharacters; ++n) {
    game_rel(ctx, 0x2AC, n);
    game_rel(ctx, 0x9EC, n);
  }
  for (u32 n = 0; n < 100; ++n) game_rel(ctx, 0xF324, n);
  for (u32 reset : kNewStoryResets) game_rel(ctx, reset, 0);
  game_rel(ctx, 0x250C, ~0u);
  // The phase was set in story_start from the start record; it picks the place, the player and the
  // calls that follow.
  const u32 phase = game_rel(ctx, kStoryPhase);
  // Phase 4 has no player (~0u), starts at place 6 and calls 0x1418 for every character.
  if (phase == 4) {
    game_rel(ctx, 0x7470, 4);
    game_rel(ctx, kSetPlayerCharacter, ~0u);
    game_rel(ctx, kSetPlace, 6);
    for (u32 n = 0; n < kStoryCharacters; ++n) game_rel(ctx, 0x1418, n);
  } else if (phase == 2 || phase == 3) {
    game_rel(ctx, kSetPlace, phase == 3 ? 5 : 14);
    if (phase == 3) game_rel(ctx, 0x7960, 2, 1);
    game_rel(ctx, 0x7470, phase);
    // The character comes from 0xDBEC applied to the record's selector bits; it becomes the player
    // and is marked hidden with 1.
    const u32 character = game_rel(ctx, 0xDBEC, start_selector(guest_read16(record)));
    game_rel(ctx, kSetPlayerCharacter, character);
    game_rel(ctx, kSetHidden, character, 1);
    if (phase == 3) game_rel(ctx, kSetEventFlag, 52, 1);
    game_rel(ctx, 0x5CC, character, 1, 1);
  } else {
    game_rel(ctx, kSetPlace, 5);
    game_rel(ctx, 0x7960, 2, 1);
    game_rel(ctx, 0x7470, 1);
    game_rel(ctx, kSetPlayerCharacter, ~0u);
  }
  // Step 4 runs 0xAE54 on the first pass of story_main's loop.
  set_step(ctx, 4);
  game_rel(ctx, kSetEventFlag, 53, 1);
  const u32 r = game_nid(ctx, 0xD8A0DB10);
  const u32 player = game_rel(ctx, kPlayerCharacter);
  // Flag 21 is set for player 28 or 29, or when bit 0 of word +8 of the NID's reply is set, and
  // cleared otherwise.
  const bool marked = player == 28 || player == 29 || (guest_read32(r + 8) & 1);
  game_rel(ctx, kSetEventFlag, 21, marked ? 1 : 0);
  game_nid(ctx, 0x9A80BEE4);
  game_rel(ctx, 0x130B8);
  game_rel(ctx, kAdvanceTime, 1);
}

void story_start(SwapCtx* ctx) {
  bind_save_block(ctx);
  GuestScratch record(ctx, kStartRecordSize);
  game_nid(ctx, 0xF6213DFA, record.addr);
  // The record is read once here; a refused phase has it filled again.
  if (!game_rel(ctx, kSetStoryPhase, start_phase(guest_read16(record.addr)))) game_nid(ctx, 0xF6213DFA, record.addr);
  const u32 phase = game_rel(ctx, kStoryPhase);
  // A failed archive open skips the table load; either failure returns 0 before any step is set,
  // so story_main skips its step loop.
  if (!game_rel(ctx, kOpenArchives, phase) || !game_rel(ctx, kLoadTables)) return swap_ret(ctx, 0);
  // Mode 3 skips the sound waits and voice scene loads, and resume_story then sends mode 3
  // straight to a slot step.
  if (game_rel(ctx, kStoryMode) != 3) {
    game_rel(ctx, kFinishSoundLoads);
    game_rel(ctx, kStartVoiceScenes);
  }
  // The kind is 12 before either path runs.
  guest_write32(step_addr(ctx, StoryStep::kind), 12);
  game_rel(ctx, kSetFlag44D8, 0);
  // Bit 0 of the record's first byte, the bit start_phase drops, chooses a resumed story over a
  // new one.
  if (guest_read8(record.addr) & 1) {
    const u32 first = resume_story(ctx);
    // The step is written before the mode is reset to 0; resume_story has already read the mode to
    // choose it.
    set_step(ctx, first);
    game_rel(ctx, kSetStoryMode, 0);
  } else {
    new_story(ctx, record.addr);
  }
  // 1 lets story_main run the step loop.
  swap_ret(ctx, 1);
}

// --- the step machine ---

// Steps 13 to 45: three per module slot 1 to 11 (switch to it, wait, unload it).
constexpr u32 kFirstSlotStep = 13, kLastSlotStep = 45;

// The step is read once; a step set here is written after the call returns,
// over whatever the called function stored.
void story_step(SwapCtx* ctx) {
  // Steps 1 to 12 and 46 to 52 call one function each; 9, 47 and 49 do nothing and leave the step
  // as it is, so the machine stays there until another call changes it.
  const s32 s = guest_read_s32(step_addr(ctx, StoryStep::step));
  auto call = [&](u32 offset) { game_rel(ctx, offset); };
  switch (s) {
    case 1: return call(kEnterMap);
    case 2: return call(kPlaceChosen);
    case 3: return call(0xAE24);
    case 4: return call(0xAE54);
    case 5: return call(0xAF94);
    case 6: return call(0xAFC8);
    case 7: return call(0xB70C);
    // Step 8 loads slot 0 and step 10 unloads it, both through kSwitchModule.
    case 8: game_rel(ctx, kSwitchModule, 0, 1); return;
    case 9: case 47: case 49: return;
    case 10: game_rel(ctx, kSwitchModule, 0, 0); return;
    case 11: return call(0xB788);
    case 12: game_rel(ctx, 0x9464, 1); return;
    case 46: return call(0xC744);
    case 48: return call(0xC874);
    // Only 50 and 52 move on by themselves, to 51 and to 12; the other steps rely on the called
    // function to set the next one.
    case 50: call(0xC964); return set_step(ctx, 51);
    case 51: return call(0xCA40);
    case 52: call(0xCAA4); return set_step(ctx, 12);
    default: break;
  }
  // Any step below 13 not handled above, such as 0 or a negative one, and any above 45, such as
  // 53, goes back to step 4.
  if (s < static_cast<s32>(kFirstSlotStep) || s > static_cast<s32>(kLastSlotStep)) return set_step(ctx, 4);
  // Example: s = 45 gives (45 - 13) / 3 + 1 = 11 with phase 2, so slot 11 is unloaded and the step
  // returns to 4; s = 14 is phase 1, which writes nothing, so the step stays until something else
  // changes it.
  const u32 slot = static_cast<u32>(s - kFirstSlotStep) / 3 + 1, phase = static_cast<u32>(s - kFirstSlotStep) % 3;
  if (phase == 0) {
    game_rel(ctx, kSwitchModule, slot, 1);
    set_step(ctx, static_cast<u32>(s) + 1);
  } else if (phase == 2) {
    game_rel(ctx, kSwitchModule, slot, 0);
    set_step(ctx, 4);
  }
}

// --- time ---

struct TimeCall {
  u32 offset;
  bool amount;  // a1 as the argument, else value
  u32 value;
};
// Up to three calls per kind; only the first count are made, in order.
struct TimeKind {
  s32 kind;
  TimeCall calls[3];
  int count;
};
// Example: kind 7 calls kSetPlace with 14, 0x7B44 with 0 and 0x7AAC with 1; kind 3 passes the
// caller's a1 to 0x75A0. A kind not in the table, such as 0 or 1, makes no call.
const TimeKind kTimeKinds[] = {
    {2, {{0x7588, false, 0}}, 1},
    {3, {{0x75A0, true, 0}}, 1},
    {4, {{0x7AAC, true, 0}}, 1},
    {5, {{0x7B44, false, 0}}, 1},
    {6, {{0x7A18, true, 0}}, 1},
    {7, {{kSetPlace, false, 14}, {0x7B44, false, 0}, {0x7AAC, false, 1}}, 3},
    {8, {{0x7AD8, false, 0}}, 1},
    {9, {{0x7A04, true, 0}}, 1},
    {10, {{0x7AAC, false, 10}}, 1},
    {11, {{0x7A04, false, 3}, {0x7A18, false, 31}, {0x7AAC, false, 1}}, 3},
};

void story_advance_time(SwapCtx* ctx) {
  const s32 kind = static_cast<s32>(swap_arg(ctx, 0));
  const u32 amount = swap_arg(ctx, 1);
  for (const TimeKind& k : kTimeKinds)
    if (k.kind == kind)
      for (int i = 0; i < k.count; ++i) game_rel(ctx, k.calls[i].offset, k.calls[i].amount ? amount : k.calls[i].value);
  // If the day has not changed, characters are loaded with 1 and nothing else runs; the day-change
  // chain below ends with a load with 0.
  if (!game_rel(ctx, kDayChanged)) {
    game_rel(ctx, kLoadAllCharacters, 1);
    return;
  }
  if (game_rel(ctx, 0x76FC)) game_nid(ctx, 0x617B0C6D, 2, 1);
  game_rel(ctx, 0x130D8, 1);
  game_rel(ctx, 0x13358, game_rel(ctx, 0x13294) ? 1 : 0);
  game_rel(ctx, 0x2714);
  if (game_rel(ctx, kAfterFirstBreak)) game_nid(ctx, 0xE9BCE3DF, 4);
  if (game_rel(ctx, kStoryPhaseIsOne)) {
    const s32 player = static_cast<s32>(game_rel(ctx, kPlayerCharacter));
    // No player (~0u) reads as -1 here, so there is nobody to unhide.
    if (player >= 0) {
      game_rel(ctx, kSetPlayerCharacter, ~0u);
      game_rel(ctx, kSetHidden, static_cast<u32>(player), 0);
    }
  }
  game_rel(ctx, kLoadAllCharacters, 0);
}

// Step kinds whose voices are loaded before the map.
constexpr s32 kVoiceKinds[] = {7, 9, 8, 2};

void story_finish_voice_loads(SwapCtx* ctx) {
  // The same kind word that story_start sets to 12 and story_enter_map rewrites.
  const s32 kind = guest_read_s32(step_addr(ctx, StoryStep::kind));
  // Only kinds 7, 9, 8 and 2 wait for sound loads and load voice scenes; kind 12 does neither.
  for (s32 k : kVoiceKinds)
    if (k == kind) {
      game_rel(ctx, kFinishSoundLoads);
      game_rel(ctx, kStartVoiceScenes);
      return;
    }
}

// --- field requests and place choice ---

// Polls until the reply arrives, a frame after each miss.
u32 story_wait_reply(SwapCtx* ctx, u32 request, u32 reply) {
  // The poll's nonzero result is returned unchanged; while no reply arrives the story thread stays
  // here, one frame at a time.
  while (true) {
    const u32 got = game_nid(ctx, kNidPoll, request, reply);
    if (got) return got;
    wait_frame(ctx);
  }
}

// Request numbers shared by kNidPost and kNidPoll; each wait polls the number its post used.
enum Request : u32 { kFieldSetupRequest = 0, kPlaceMenuRequest = 2, kOverlayRequest = 24, kChosenRequest = 30,
                     kChoiceRequest = 31 };

// Functions the field calls back, by their sibling addresses.
constexpr u32 kFieldCallbacks[] = {0x08F08F20, 0x08EFF060, 0x08F04018, 0x08F0BEB0, 0x08F0C0DC, 0x08EFF1EC};

void story_field_setup(SwapCtx* ctx) {
  // When the field state mode is on, the place is first set from 0xCCD8.
  if (game_rel(ctx, kFieldStateMode)) game_rel(ctx, kSetPlace, game_rel(ctx, 0xCCD8));
  // kDateFieldPointers fills the start of the block, words +24 to +36 are set here, the six
  // callbacks take +40 to +60, and the reply is polled at +64.
  GuestScratch block(ctx, 96);
  game_rel(ctx, kDateFieldPointers, block.addr);
  guest_write32(block.addr + 24, game_rel(ctx, kPlayerField30));
  guest_write32(block.addr + 28, game_rel(ctx, kPlayerField84));
  guest_write32(block.addr + 32, game_rel(ctx, kPlayerField2C));
  const bool mode_two = game_rel(ctx, kStoryMode) == 2;
  // Word +36 is 1 when the story mode is 2 or the step kind is 2.
  guest_write32(block.addr + 36, mode_two || guest_read32(step_addr(ctx, StoryStep::kind)) == 2 ? 1 : 0);
  for (u32 i = 0; i < std::size(kFieldCallbacks); ++i)
    guest_write32(block.addr + 40 + 4 * i, story_sibling(ctx, kFieldCallbacks[i]));
  game_nid(ctx, kNidPost, kFieldSetupRequest, block.addr);
  swap_ret(ctx, story_wait_reply(ctx, kFieldSetupRequest, block.addr + 64));
}

// The place menu's block: 9 character entries, 20 list slots, the header.
constexpr u32 kMenuCharacters = 9, kMenuList = 72, kMenuSlots = 20, kMenuHeader = 224, kMenuBlock = 272;
// Added only when the holiday value is 1; every entry, repeats included, takes a slot and is
// counted.
constexpr u32 kHolidayPlaces[] = {1, 3, 4, 12, 22, 23, 24, 25, 26, 27, 29, 30, 31, 36, 36};

// The first free (0) slot of the list; the list never fills (at most 17 values).
void put_place(u32 list, u32 value) {
  // Values are stored in call order; once all 20 slots are taken, a value is not stored.
  for (u32 i = 0; i < kMenuSlots; ++i)
    if (!guest_read32(list + 4 * i)) return guest_write32(list + 4 * i, value);
}

void story_place_menu(SwapCtx* ctx) {
  const u32 player = game_rel(ctx, kPlayerCharacter);
  GuestScratch block(ctx, kMenuBlock);
  // Nine 8-byte entries take offsets 0 to 71, the 20-slot list 72 to 151, the header starts at
  // 224, and the reply is polled at header - 4, offset 220.
  const u32 entries = block.addr, list = block.addr + kMenuList, header = block.addr + kMenuHeader;
  for (u32 i = 0; i < kMenuCharacters; ++i) {
    const u32 event = game_rel(ctx, kEventIdForMode, i);
    guest_write32(entries + 8 * i, game_rel(ctx, kObjectIdOfCharacter, i));
    const u32 hidden = game_rel(ctx, kIsHidden, i);
    // A character is offered only if it is not the player, has a nonzero event and is not hidden;
    // otherwise its place word is ~0u. Its object id is written either way.
    const bool offered = i != player && event != 0 && hidden == 0;
    guest_write32(entries + 8 * i + 4, offered ? game_rel(ctx, kPlaceTextNumber, event) : ~0u);
  }
  guest_write32(header, entries);
  guest_write32(header + 4, kMenuCharacters);
  guest_write32(header + 8, game_rel(ctx, kPlaceTextNumber, game_rel(ctx, kPlayerValue)));
  guest_write32(header + 12, list);
  guest_write32(header + 20, game_rel(ctx, kAfterFirstBreak));
  guest_write32(header + 24, swap_mod(ctx, 0xC71C));
  guest_write32(header + 28, swap_mod(ctx, 0xC724));
  // The list is zeroed because put_place finds free slots by their 0 value.
  guest_zero(list, 4 * kMenuSlots);
  u32 count = 0;
  // count tallies every value put, so with all three sources on it reaches 1 + 1 + 15 = 17.
  if (!game_rel(ctx, kFlagBit, 1)) {
    put_place(list, 32);
    ++count;
  }
  if (game_rel(ctx, kStoryPhaseIsOne)) {
    put_place(list, 36);
    ++count;
  }
  if (game_rel(ctx, kHolidayValueAfter) == 1) {
    for (u32 place : kHolidayPlaces) put_place(list, place);
    count += std::size(kHolidayPlaces);
  }
  // The count goes into header +16 only after the list is built.
  guest_write32(header + 16, count);
  game_nid(ctx, kNidPost, kPlaceMenuRequest, header);
  swap_ret(ctx, story_wait_reply(ctx, kPlaceMenuRequest, header - 4));
}

void story_start_place_choice(SwapCtx* ctx) {
  const u32 offer = swap_arg(ctx, 0);
  GuestScratch block(ctx, 16);
  // With a0 nonzero, word 0 is 0x130E8's result and word +4 the place from 0x7650, ~0u when that
  // is 0; otherwise the words are 0 and ~0u. The post does not wait; story_place_choice_done polls
  // it.
  if (offer) {
    guest_write32(block.addr, game_rel(ctx, 0x130E8));
    game_rel(ctx, 0x130D8, 0);
    const u32 place = game_rel(ctx, 0x7650);
    guest_write32(block.addr + 4, place ? place : ~0u);
  } else {
    guest_write32(block.addr, 0);
    guest_write32(block.addr + 4, ~0u);
  }
  game_nid(ctx, kNidPost, kChoiceRequest, block.addr);
}

void story_place_choice_done(SwapCtx* ctx) {
  GuestScratch reply(ctx, 16);
  // One poll per call with a fresh reply block: 1 once the answer has arrived, else 0, so
  // story_enter_map can call it every frame.
  swap_ret(ctx, game_nid(ctx, kNidPoll, kChoiceRequest, reply.addr) ? 1 : 0);
}

constexpr u32 kChoiceKindMorning = 1;

void story_place_chosen(SwapCtx* ctx) {
  GuestScratch block(ctx, 48);
  // The request sits at +24 and the reply at +0 of the same 48 bytes; reply word +4 goes to 0xE0D0
  // for the place, and word 0 is the choice kind.
  game_nid(ctx, kNidPost, kChosenRequest, block.addr + 24);
  story_wait_reply(ctx, kChosenRequest, block.addr);
  const u32 place = game_rel(ctx, 0xE0D0, guest_read32(block.addr + 4));
  // A morning choice goes to step 12 and mode 9 without setting the place; any other sets the
  // place, calls kSetOverlayState with state 0 and wait 1, then goes to step 3.
  if (guest_read32(block.addr) == kChoiceKindMorning) {
    set_step(ctx, 12);
    game_rel(ctx, kSetStoryMode, 9);
  } else {
    game_rel(ctx, kSetPlace, place);
    game_rel(ctx, kSetOverlayState, 0, 1);
    set_step(ctx, 3);
  }
}

// Posts only a change between off (0) and on, and only while slot 0 is loaded.
void story_set_overlay_state(SwapCtx* ctx) {
  const u32 state = swap_arg(ctx, 0), wait = swap_arg(ctx, 1), value = swap_arg(ctx, 2);
  GuestScratch block(ctx, 32);
  guest_write32(block.addr, state);
  // A value of 0 is sent as 15; the block is filled before the check whether or not it is posted.
  guest_write32(block.addr + 4, value ? value : 15);
  guest_write32(block.addr + 8, 0);
  const u32 flag = swap_mod(ctx, story_flag_44d8);
  // Example: flag 1 and state 2 are both nonzero, so nothing is posted and the flag stays 1; flag
  // 0 and state 1 differ, so the flag becomes 1 and the request is posted.
  if ((guest_read32(flag) == 0) == (state == 0) || !game_rel(ctx, kModuleLoaded, 0)) return;
  guest_write32(flag, state);
  game_nid(ctx, kNidPost, kOverlayRequest, block.addr);
  // With a1 nonzero the caller also waits for the reply at block +16.
  if (wait) story_wait_reply(ctx, kOverlayRequest, block.addr + 16);
}

void story_enter_map(SwapCtx* ctx) {
  // Voice loads finish before slot 0 is loaded; then time advances, the field and menu requests
  // are answered, the map scene starts, the choice is posted with a0 = 0, and the overlay is
  // turned on and waited for.
  game_rel(ctx, kFinishVoiceLoads);
  game_rel(ctx, kSwitchModule, 0, 1);
  game_rel(ctx, kAdvanceTime, 1);
  game_rel(ctx, kFieldSetup);
  game_rel(ctx, kPlaceMenu);
  game_rel(ctx, kStartMapSoundScene);
  game_rel(ctx, kStartPlaceChoice, 0);
  game_nid(ctx, 0x13A4081A, 0);
  game_rel(ctx, kSetOverlayState, 1, 1);
  while (game_rel(ctx, kPlaceChoiceDone) != 1) wait_frame(ctx);
  game_rel(ctx, kSetFlag44D4, 0);
  // kind 12 and step 2 in one 8-byte store
  const u32 words[2] = {12, 2};
  // The step word must sit 4 bytes after the kind word; the store leaves kind 12 and step 2, so
  // the next story_step calls kPlaceChosen.
  guest_write(step_addr(ctx, StoryStep::kind), words, sizeof words);
}

// Each replacement is registered under its module offset; Main uses the literal offset 0x38.
void swaps_init_story_d() {
  story_register("libstory.FieldSetup", kFieldSetup, story_field_setup);
  story_register("libstory.PlaceMenu", kPlaceMenu, story_place_menu);
  story_register("libstory.StartPlaceChoice", kStartPlaceChoice, story_start_place_choice);
  story_register("libstory.PlaceChoiceDone", kPlaceChoiceDone, story_place_choice_done);
  story_register("libstory.PlaceChosen", kPlaceChosen, story_place_chosen);
  story_register("libstory.SetOverlayState", kSetOverlayState, story_set_overlay_state);
  story_register("libstory.EnterMap", kEnterMap, story_enter_map);
  story_register("libstory.FinishVoiceLoads", kFinishVoiceLoads, story_finish_voice_loads);
  story_register("libstory.AdvanceTime", kAdvanceTime, story_advance_time);
  story_register("libstory.Step", kStep, story_step);
  story_register("libstory.ResetAll", kResetAll, story_reset_all);
  story_register("libstory.Start", kStart, story_start);
  story_register("libstory.Main", 0x38, story_main);
}
HM_STARTUP(swaps_init_story_d);

}  // namespace
