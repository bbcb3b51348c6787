// The title module's screen machine and its first helpers: starting screens,
// requesting changes behind a fade and applying them, the per-frame screen
// dispatcher, the logo and opening screens, colour fades; then the resource
// and name look-ups, text drawing, animation slots, window, panel and list
// defaults, and the title menu's rows with the PC's "Exit to Desktop" row.
#include "swaps/title/title_screens.h"

#include <iterator>

namespace {

using S = TitleScreenState;

// Module functions.
constexpr u32 kStartFade = 0x49AC, kSwitchScreen = 0x2700, kSetupDrawState = 0x5D70, kLeaveLogoScreen = 0x3760,
              kWaitLoadsAndPlay = 0x6A84, kLoadMenuArchives = 0x3EF0, kMainMenuNameFinished = 0xC984,
              kLimitListStep = 0x1F14, kLanguageStep = 0xB6F0, kTitleStepTwo = 0xB814, kLanguageSelectStep = 0xADE8,
              kDrawLanguageSelect = 0xB0CC, kDrawLogos = 0x4488, kDrawLogosMiddle = 0x45A4, kDrawLogosLast = 0x46C0,
              kResetList = 0x55C0, kLayoutRows = 0x8658, kDrawMenuRows = 0x89D4, kDrawAlignedText = 0x6E40,
              kSlotSetRange = 0x6568;

// Imports.
constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B;
constexpr u32 kNidBeginFrame = 0xC62F9EAC, kNidEndState = 0x23E69878, kNidDepthOff = 0x33ED567B,
              kNidTextMode = 0xC9D9E989, kNidStepFade = 0x878EE1D3, kNidFinish = 0xC5BDA06E,
              kNidHelperList = 0x99D1857C, kNidHelperDeck = 0x363D43C5;
constexpr u32 kNidStateA = 0x1D98951B, kNidStateB = 0x399AC68A, kNidStateC = 0x42110BF9, kNidEnable = 0x4175E3DB,
              kNidDisable = 0xF462EE6E, kNidBlendMode = 0x09794DF0, kNidClearColour = 0xCABEA834,
              kNidStateD = 0xE6E4401F, kNidDepthRange = 0x5CBB9E43;
constexpr u32 kNidFontSize = 0x942B03D0, kNidTextColour = 0x60B55A50;
constexpr u32 kNidAllocate = 0x41AABF28, kNidFree = 0x20E340D9, kNidLoadStart = 0x70CB33BE, kNidLoadDone = 0xDCA0DCE1,
              kNidWaitFrame = 0xF1BC43DB, kNidLogoBuffer = 0x50EA4D71, kNidLanguage = 0x31454993,
              kNidCopyTexts = 0x68728B41, kNidTextsWidth = 0xB48A11FB, kNidFill = 0x10F3BB61,
              kNidLogoFinished = 0x245526EE, kNidBusyLoads = 0x13A4081A, kNidRegisterArchive = 0x4B0DABFA;
constexpr u32 kNidSoundsBegin = 0x6DD74ECC, kNidPendingA = 0x06A1D1D8, kNidPendingB = 0x04E1CB0F,
              kNidSoundsEnd = 0x74CA1190, kNidPlayScene = 0xC859D5FE;
constexpr u32 kNidArchiveEntry = 0xC6C15111, kNidText = 0xE58C0FDC, kNidTextWidth = 0x66F8E113;
constexpr u32 kNidTextBegin = 0xB8AD96EA, kNidTextBox = 0x2A36F037, kNidTextLine = 0xB89D38DC,
              kNidTextRect = 0x3BB2BAC6, kNidTextEnd = 0xA4AFF8E6, kNidTextState = 0x06380DFA,
              kNidTextStateEnd = 0xAB962AE7;
constexpr u32 kNidWindowPrepare = 0xE1139F1A, kNidWindowAdd = 0x2012884C;
constexpr u32 kNidSlotRange = 0x831C5769, kNidSlotProgress = 0x558B2DCB, kNidFrameWord = 0xB2B9FEFA,
              kNidSpriteBegin = 0x85F89FE8, kNidSlotSprite = 0x7187E0F0, kNidSpriteEnd = 0x89812D8A;
constexpr u32 kNidSaveFlag = 0xE4D6C77A, kNidCard = 0xE29EEFC7, kNidSettingRead = 0x94A4EC34,
              kNidSettingWrite = 0xFFA11C10, kNidTitleCursor = 0xE36AFCA5;

constexpr u32 kBlack = 0xFF000000;
constexpr u32 kLogoBlock = 0x500000;
constexpr u32 kLogoVideoClear = 0x110000;
constexpr u32 kExitRow = 2;
constexpr const char* kExitToDesktop = "Exit to Desktop";

s32 sign16(u32 v) { return static_cast<int16_t>(static_cast<u16>(v)); }
u32 text_units(u32 v) { return v << 6; }  // pixels to 1/64 pixel, in u32

// --- screen flow ---

void title_get_phase(SwapCtx* ctx) { swap_ret(ctx, title_state16(S::phase)); }

// Clears the fade level and replaces only the kTitleBlinkBits part of the flags byte with the same
// bits of mode. Other flag bits are kept, and any bits of mode outside the mask are dropped.
void title_set_fade_mode(SwapCtx* ctx) {
  const u32 mode = swap_arg(ctx, 0);
  guest_write16(title_fade_level, 0);
  guest_write8(title_flags, static_cast<u8>((guest_read8(title_flags) & ~kTitleBlinkBits) | (mode & kTitleBlinkBits)));
}
// Lists exactly the guest bytes the native above stores: two bytes of fade level and one flags
// byte. If a store is added there, a range must be added here to match.
void title_set_fade_mode_writes(SwapCtx*, SwapRanges* ranges) {
  ranges->add(title_fade_level, 2);
  ranges->add(title_flags, 1);
}

// Resets the screen timer and sets screen and step. It writes 3 into next_screen, and one 32-bit
// store zeroes next_step together with substep.
void title_start_screen(SwapCtx* ctx) {
  const u32 screen = swap_arg(ctx, 0), step = swap_arg(ctx, 1);
  guest_write32(S::addr + S::screen_time, 0);
  title_set_state16(S::screen, screen);
  title_set_state16(S::next_screen, 3);
  title_set_state16(S::step, step);
  guest_write32(S::addr + S::next_step, 0);  // next_step and substep in one store
}

// Every fade entry point in this file goes through this call to the game's fade routine, always
// passing 1 and kBlack around the caller's kind and frame count. The routine's return value is
// handed back unchanged.
u32 start_fade(SwapCtx* ctx, u32 kind, u32 frames) { return game_rel(ctx, kStartFade, kind, 1, kBlack, frames); }

// The 30-frame kind-4 fade starts first, and its result becomes the return value. The next_step
// value kTitleNextValue makes apply_request add one to step once the fade reaches the due phase.
void title_start_screen_faded(SwapCtx* ctx) {
  const u32 screen = swap_arg(ctx, 0), step = swap_arg(ctx, 1);
  swap_ret(ctx, start_fade(ctx, 4, 30));
  guest_write8(title_flags, guest_read8(title_flags) | kTitleFadedStart);
  title_set_state16(S::screen, screen);
  title_set_state16(S::step, step);
  guest_write32(S::addr + S::next_step, kTitleNextValue);  // next_step 4094, substep 0
  guest_write32(S::addr + S::screen_time, 0);
}
// Covers the shared screen-state fields plus the one flags byte this native also sets.
void title_start_screen_faded_writes(SwapCtx* ctx, SwapRanges* ranges) {
  title_screen_state_writes(ctx, ranges);
  ranges->add(title_flags, 1);
}

// Same as title_fade_to_black, but the frame count is fixed at 16 instead of taken from argument
// 1.
void title_fade_to_black16(SwapCtx* ctx) { swap_ret(ctx, start_fade(ctx, swap_arg(ctx, 0), 16)); }
void title_fade_to_black(SwapCtx* ctx) { swap_ret(ctx, start_fade(ctx, swap_arg(ctx, 0), swap_arg(ctx, 1))); }

// The requests replace whatever the fade call wrote.
void request_screen(SwapCtx* ctx, u32 kind, u32 frames, u32 screen, u32 step) {
  // The fade's return value is what the caller gets. The substep and mode requests are set to 0
  // rather than left alone, so applying them later zeroes those fields.
  swap_ret(ctx, start_fade(ctx, kind, frames));
  title_set_state16(S::next_screen, screen);
  title_set_state16(S::next_step, step);
  title_set_state16(S::next_substep, 0);
  title_set_state16(S::next_mode, 0);
}
// The 16-frame form of the request; argument 1 is the screen here, where the other form takes a
// frame count.
void title_request_screen16(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0), screen = swap_arg(ctx, 1), step = swap_arg(ctx, 2);
  request_screen(ctx, kind, 16, screen, step);
}
void title_request_screen(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0), frames = swap_arg(ctx, 1), screen = swap_arg(ctx, 2), step = swap_arg(ctx, 3);
  request_screen(ctx, kind, frames, screen, step);
}

// A pending request replaces its field (4094 adds one) and is cleared.
void apply_request(u32 field, u32 request_field) {
  // Worked case: with step 5 and next_step equal to kTitleNextValue, step becomes 6. If next_step
  // holds 7, step becomes 7. Either way the request field then returns to kTitleNoRequest, so it
  // is applied only once.
  const u16 request = title_state16(request_field);
  if (request == kTitleNoRequest) return;
  title_set_state16(field, request == kTitleNextValue ? title_state16(field) + 1u : request);
  title_set_state16(request_field, kTitleNoRequest);
}

// next_screen stays as it is: only a new fade resets it.
void title_update_flow(SwapCtx* ctx) {
  // While the hold flag is set, or the phase is anything but due, nothing changes and the current
  // screen is returned sign-extended, e.g. 0xFFFF comes back as 0xFFFFFFFF.
  if ((guest_read8(title_flags) & kTitleHold) || title_state16(S::phase) != kTitlePhaseDue) {
    swap_ret(ctx, static_cast<u32>(sign16(title_state16(S::screen))));
    return;
  }
  // Once due, the blink bits and fade level are cleared and the phase goes back to idle. The step,
  // substep and mode requests are applied before the screen switch, so kSwitchScreen already sees
  // the new step.
  guest_write8(title_flags, guest_read8(title_flags) & ~kTitleBlinkBits);
  guest_write16(title_fade_level, 0);
  title_set_state16(S::phase, kTitlePhaseIdle);
  apply_request(S::step, S::next_step);
  apply_request(S::substep, S::next_substep);
  apply_request(S::mode, S::next_mode);
  // Without a screen request only the field requests above take effect. Otherwise screen takes the
  // requested value and kSwitchScreen receives the new screen and step, both sign-extended; its
  // result is passed back to the caller.
  const u16 next = title_state16(S::next_screen);
  if (next == kTitleNoRequest) {
    swap_ret(ctx, static_cast<u32>(sign16(title_state16(S::screen))));
    return;
  }
  title_set_state16(S::screen, next);
  swap_ret(ctx, game_rel(ctx, kSwitchScreen, sign16(next), sign16(title_state16(S::step))));
}

// Size is read signed, so a value such as 0x80000000 is rejected like zero. On rejection 0 is
// returned and step is left alone. On success step advances by one and 1 is returned.
void title_register_archive(SwapCtx* ctx) {
  const u32 buffer = swap_arg(ctx, 0);
  const s32 size = static_cast<s32>(swap_arg(ctx, 1));
  if (size <= 0 || buffer == 0) {
    swap_ret(ctx, 0);
    return;
  }
  game_nid(ctx, kNidRegisterArchive, 0, buffer);
  title_set_state16(S::step, title_state16(S::step) + 1u);
  swap_ret(ctx, 1);
}

// --- colour fades ---

using F = TitleColourFade;

// Records the address of the colour word, the word's present value as the start colour, the end
// colour, and the step count cut to 16 bits. The final 32-bit store clears both done and active,
// so the fade stays idle until it is activated.
void title_start_colour_fade(SwapCtx* ctx) {
  const u32 fade = swap_arg(ctx, 0), word = swap_arg(ctx, 1), end = swap_arg(ctx, 2), steps = swap_arg(ctx, 3);
  guest_write32(fade + F::colour_word, word);
  guest_write32(fade + F::start, guest_read32(word));
  guest_write32(fade + F::end, end);
  guest_write16(fade + F::steps, static_cast<u16>(steps));
  guest_write32(fade + F::done, 0);  // done and active in one store
}
// The whole F::size record, since the start native writes fields across all of it.
void title_start_colour_fade_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0), F::size); }

// Sets only the 16-bit active field; the record must already have been filled by
// title_start_colour_fade.
void title_activate_colour_fade(SwapCtx* ctx) { guest_write16(swap_arg(ctx, 0) + F::active, 1); }
void title_activate_colour_fade_writes(SwapCtx* ctx, SwapRanges* ranges) {
  ranges->add(swap_arg(ctx, 0) + F::active, 2);
}

// --- the opening screens ---

void title_wait_loads_and_play(SwapCtx* ctx) {
  // The two pending counts are polled between the sounds-begin and sounds-end calls, waiting one
  // frame per pass until their sum is zero. Scene 330 always plays; 327 and 337 follow only when
  // skip is 0.
  const u32 skip = swap_arg(ctx, 0);
  game_nid0(ctx, kNidSoundsBegin);
  for (;;) {
    const u32 a = game_nid0(ctx, kNidPendingA);
    const u32 b = game_nid0(ctx, kNidPendingB);
    if (a + b == 0) break;
    game_nid0(ctx, kNidWaitFrame);
  }
  game_nid0(ctx, kNidSoundsEnd);
  game_nid(ctx, kNidPlayScene, 330);
  if (skip) return;
  game_nid(ctx, kNidPlayScene, 327);
  game_nid(ctx, kNidPlayScene, 337);
}

// Step 0 marks loads busy, waits with skip 0 so all three scenes play, loads the menu archives and
// moves to step 1. Step 2 clears the busy mark and switches to the requested next screen and step.
// Every other step, including 1, does nothing here.
void title_intro_step(SwapCtx* ctx) {
  switch (title_state16(S::step)) {
    case 0:
      game_nid(ctx, kNidBusyLoads, 1);
      game_rel(ctx, kWaitLoadsAndPlay, 0);
      game_rel(ctx, kLoadMenuArchives);
      title_set_state16(S::step, title_state16(S::step) + 1u);
      break;
    case 2:
      game_nid(ctx, kNidBusyLoads, 0);
      game_rel(ctx, kSwitchScreen, sign16(title_state16(S::next_screen)), sign16(title_state16(S::next_step)));
      break;
    default:
      break;
  }
  // last_step mirrors step after every call, whichever case ran.
  title_set_state16(S::last_step, title_state16(S::step));
}

// One 32-bit store zeroes step and next_step. The kLogoBlock bytes taken from the heap in
// title_heap are kept in title_logo_buffer until title_leave_logo_screen frees them. The load is
// waited for frame by frame before the buffer is handed to the logo import, whose result is
// returned.
void title_enter_logo_screen(SwapCtx* ctx) {
  const u32 screen = swap_arg(ctx, 0);
  guest_write32(S::addr + S::step, 0);  // step and next_step
  guest_write32(S::addr + S::screen_time, 0);
  title_set_state16(S::screen, screen);
  title_set_state16(S::substep, 0);
  guest_write32(title_logo_buffer, game_nid(ctx, kNidAllocate, guest_read32(title_heap), kLogoBlock));
  game_nid(ctx, kNidLoadStart, 0, 1);
  while (game_nid0(ctx, kNidLoadDone) == 0) game_nid0(ctx, kNidWaitFrame);
  swap_ret(ctx, game_nid(ctx, kNidLogoBuffer, guest_read32(title_logo_buffer), kLogoBlock));
}

// Clears the first 0x110000 bytes of video memory through the game's fill
// and hands the logo block back to the heap.
void title_leave_logo_screen(SwapCtx* ctx) {
  // 272 bytes of scratch; the text area is its last 256 bytes, starting 16 bytes in.
  GuestScratch block(ctx, 272);
  const u32 texts = block.addr + 272 - 256;
  const u32 language = game_nid0(ctx, kNidLanguage);
  // Language 3 takes the second text set, one leave_text_size past the first; every other language
  // takes the first.
  const u32 leave_text = TitleImage::logo_leave_texts + (language == 3 ? TitleImage::leave_text_size : 0);
  game_nid(ctx, kNidCopyTexts, texts, 3, swap_mod(ctx, leave_text));
  game_nid(ctx, kNidTextsWidth, texts, 3, 64);
  // The fill starts at the base address returned by sceGeEdramGetAddr, with fill value 0.
  game_nid(ctx, kNidFill, game_import(ctx, "sceGeEdramGetAddr"), 0, kLogoVideoClear);
  // The logo import gets a zero buffer and size before the block goes back to the heap, so it no
  // longer holds the freed address.
  game_nid(ctx, kNidLogoBuffer, 0, 0);
  game_nid(ctx, kNidFree, guest_read32(title_heap), guest_read32(title_logo_buffer));
  game_nid0(ctx, kNidLogoFinished);
  // Like the faded start, this leaves the flags marked with kTitleFadedStart and sets step to 1.
  guest_write8(title_flags, guest_read8(title_flags) | kTitleFadedStart);
  title_set_state16(S::step, 1);
}

// Font size and white text colour are set on every call, even when nothing is drawn.
void title_logo_step(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0);
  game_nid(ctx, kNidFontSize, 32, 32);
  game_nid(ctx, kNidTextColour, 0xFFFFFFFFu);
  const u32 step = title_state16(S::step);
  // Step is unsigned, so only values above 8 skip drawing; no negative index can reach the table.
  if (step > 8) {
    swap_ret(ctx, cursor);
    return;
  }
  // One draw function per three steps: steps 0–2 use kDrawLogos, 3–5 the middle one, 6–8 the last.
  // For example, step 7 gives 7/3 = 2.
  constexpr u32 kByThird[] = {kDrawLogos, kDrawLogosMiddle, kDrawLogosLast};
  swap_ret(ctx, game_rel(ctx, kByThird[step / 3], cursor));
}

void title_title_step(SwapCtx* ctx) {
  // Mode 0 is the first entry: it only switches to mode 1 and zeroes step, so the language step
  // runs from the next call on. Modes above 3 do nothing.
  switch (guest_read16(title_draw_mode)) {
    case 0:
      guest_write16(title_draw_mode, 1);
      title_set_state16(S::step, 0);
      break;
    case 1: game_rel(ctx, kLanguageStep); break;
    case 2: game_rel(ctx, kTitleStepTwo); break;
    case 3: game_rel(ctx, kLanguageSelectStep); break;
    default: break;
  }
}

void title_title_draw(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0);
  // The language select is drawn only in draw mode 3; in any other mode the cursor passes through
  // untouched.
  swap_ret(ctx, guest_read16(title_draw_mode) == 3 ? game_rel(ctx, kDrawLanguageSelect, cursor) : cursor);
}

// --- the per-frame screen dispatcher ---

u32 title_setup_draw_state(SwapCtx* ctx, u32 cursor, u32 mode) {
  // Each import takes and returns the command cursor, so the chain order is the order in which the
  // commands are emitted.
  u32 r = game_nid(ctx, kNidStateA, cursor);
  r = game_nid(ctx, kNidStateB, r);
  r = game_nid(ctx, kNidStateC, r);
  // Mode 2 enables states 9 and 1 with blend arguments 4, 0 and clear colour 0x60000000. Any other
  // mode disables them with blend arguments 0, 1 and an all-ones colour.
  if (mode == 2) {
    r = game_nid(ctx, kNidEnable, r, 9);
    r = game_nid(ctx, kNidEnable, r, 1);
    r = game_nid(ctx, kNidBlendMode, r, 4, 0);
    r = game_nid(ctx, kNidClearColour, r, 0x60000000u);
  } else {
    r = game_nid(ctx, kNidDisable, r, 9);
    r = game_nid(ctx, kNidDisable, r, 1);
    r = game_nid(ctx, kNidBlendMode, r, 0, 1);
    r = game_nid(ctx, kNidClearColour, r, 0xFFFFFFFFu);
  }
  r = game_nid(ctx, kNidStateD, r);
  r = game_nid(ctx, kNidEnable, r, 1);
  r = game_nid(ctx, kNidEnable, r, 10);
  r = game_nid(ctx, kNidDisable, r, 4);
  r = game_nid(ctx, kNidDepthRange, r, 0, 2, 3);
  // The chain ends with the same end-state call title_run_screen applies after kSetupDrawState,
  // with an all-ones argument.
  return game_nid(ctx, kNidEndState, r, 0xFFFFFFFFu);
}
void title_setup_draw_state_swap(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), mode = swap_arg(ctx, 1);
  swap_ret(ctx, title_setup_draw_state(ctx, cursor, mode));
}

// Draw functions by last_screen, from screen 3 to 40 (0 = none). Screen 4,
// the logo screen's leaving, is tested before the table.
constexpr u32 kFirstDrawnScreen = 3;
// Indexed by screen minus 3. Entry 0 (screen 3) is the LogoStep address and the last entry (screen
// 40) the TitleDraw address, both registered below; zero entries draw nothing.
constexpr u32 kScreenDraw[38] = {
    0x3D44, 0,      0x73E0, 0xF8FC, 0, 0xC73C, 0x690, 0, 0, 0x1F6A0, 0x7EBC, 0x1A218, 0, 0, 0x8CC4, 0, 0xB0CC,
    0,      0,      0,      0,      0, 0,      0,     0, 0, 0,       0,      0,       0, 0, 0,      0, 0x2E70,
    0,      0,      0,      0xB684};
// Pins two entries, so a table shifted by an inserted or lost value fails to compile.
static_assert(kScreenDraw[17 - kFirstDrawnScreen] == 0x8CC4 && kScreenDraw[36 - kFirstDrawnScreen] == 0x2E70);

// Screens below 3 are caught by the first half of the test before the unsigned subtraction, and
// screens above 40 by the second half. Worked case: screen 17 gives index 14, which holds 0x8CC4.
u32 draw_screen(SwapCtx* ctx, u32 screen, u32 cursor) {
  if (screen == 4) {
    game_rel(ctx, kLeaveLogoScreen);
    return cursor;
  }
  // Screen 4 returns above without touching the table, although its slot there is zero.
  if (screen < kFirstDrawnScreen || screen - kFirstDrawnScreen >= std::size(kScreenDraw)) return cursor;
  const u32 draw = kScreenDraw[screen - kFirstDrawnScreen];
  return draw ? game_rel(ctx, draw, cursor) : cursor;
}

// Substep 3 is the only value that triggers the finish import.
void finish_when_substep_done(SwapCtx* ctx) {
  if (title_state16(S::substep) == 3) game_nid0(ctx, kNidFinish);
}

void finish_early_steps(SwapCtx* ctx) {
  // Step is read signed, so 0xFFFF counts as -1 and also finishes.
  if (sign16(title_state16(S::step)) <= 2) game_nid0(ctx, kNidFinish);
}

// What a screen does after its frame is drawn.
void after_draw(SwapCtx* ctx, u32 screen) {
  // Step is read once before the switch. Case 36 reads it again for its step-5 test instead of
  // using this value.
  const u32 step = title_state16(S::step);
  switch (screen) {
    case 0: finish_early_steps(ctx); break;
    case 5:
      if (step == 5) finish_when_substep_done(ctx);
      break;
    case 8:
      if (step == 3) finish_when_substep_done(ctx);
      if (step == 2) game_rel(ctx, kMainMenuNameFinished);
      break;
    case 9:
      if (step == 9) finish_when_substep_done(ctx);
      break;
    // These list screens and screen 21 call their helper only while title_list_busy is nonzero.
    case 12: case 22: case 29: case 30:
      if (guest_read8(title_list_busy)) game_nid0(ctx, kNidHelperList);
      break;
    case 14: game_rel(ctx, 0x198F0); break;
    case 21:
      if (guest_read8(title_list_busy)) game_nid0(ctx, kNidHelperDeck);
      break;
    case 23: game_rel(ctx, 0x1C04); break;
    case 24: game_rel(ctx, 0x211C); break;
    case 25: game_rel(ctx, 0x1D68); break;
    case 26: game_rel(ctx, kLimitListStep); break;
    case 36:
      if (step == 4 || step == 1) game_nid0(ctx, kNidFinish);
      if (title_state16(S::step) == 5) finish_when_substep_done(ctx);
      break;
    case 39: game_rel(ctx, 0x2290); break;
    case 40:
      if (guest_read16(title_draw_mode) == 1) finish_early_steps(ctx);
      break;
    default: break;
  }
}

// The cursor word lies at the top of the 32-byte block (entry sp - 4), where
// the fade call finds it.
void title_run_screen(SwapCtx* ctx) {
  // Order per frame: layer cursor, begin frame, draw state mode 0, depth off, text mode 1, then
  // the screen's draw. Drawing uses last_screen, not screen, and after_draw also keys on
  // last_screen.
  GuestScratch block(ctx, 32);
  const u32 cursor_word = block.addr + 32 - 4;
  const u32 layer = game_nid(ctx, kNidLayerCursor);
  const u32 frame = game_nid(ctx, kNidBeginFrame, layer, 23);
  u32 cursor = game_nid(ctx, kNidEndState, game_rel(ctx, kSetupDrawState, frame, 0), 0xFFFFFFFFu);
  game_nid(ctx, kNidDepthOff, 1);
  game_nid(ctx, kNidTextMode, 1);
  cursor = draw_screen(ctx, title_state16(S::last_screen), cursor);
  // The fade import reads and may advance the cursor through this word. Layer-done therefore takes
  // the value read back from it, not the local variable.
  guest_write32(cursor_word, cursor);
  // A return of 1 while fading moves the phase to due, which is what lets title_update_flow apply
  // pending requests on its next call.
  if (game_nid(ctx, kNidStepFade, cursor_word) == 1 && title_state16(S::phase) == kTitlePhaseFading)
    title_set_state16(S::phase, kTitlePhaseDue);
  game_nid(ctx, kNidLayerDone, guest_read32(cursor_word));
  after_draw(ctx, title_state16(S::last_screen));
}

// --- look-ups ---

void title_current_logo_resource(SwapCtx* ctx) { swap_ret(ctx, title_current_archive()); }

// The logo index selects an image record; the name field within it is relocated by swap_mod before
// being returned.
void title_logo_name(SwapCtx* ctx) {
  const u32 logo = swap_arg(ctx, 0);
  swap_ret(ctx, swap_mod(ctx, TitleImage::image_records + TitleImage::image_record_name +
                                  TitleImage::image_record_size * logo));
}

// The record index is offset by the language word. For example, language 2 with record 1 reads
// entry 3.
u32 message_record(const SwapCtx* ctx, u32 record) {
  return swap_mod(ctx, TitleImage::message_records +
                           TitleImage::message_record_size * (guest_read32(title_language) + record));
}
void title_message_record(SwapCtx* ctx) { swap_ret(ctx, message_record(ctx, swap_arg(ctx, 0))); }

// Through a table of 22-byte frame pieces, whose byte +1 is the image number.
void title_image_name(SwapCtx* ctx) {
  // Worked case: index 3 reads the byte at table + 3 × frame_piece_size + 1, and that image number
  // picks a fixed-size name entry.
  const u32 table = swap_arg(ctx, 0), index = swap_arg(ctx, 1);
  const u32 image = guest_read8(table + TitleImage::frame_piece_size * index + 1);
  swap_ret(ctx, swap_mod(ctx, TitleImage::image_names + TitleImage::name_size * image));
}

void title_item_color_swap(SwapCtx* ctx) {
  // Only the low 16 bits of the item argument are used.
  const u32 list = swap_arg(ctx, 0), item = swap_arg(ctx, 1) & 0xFFFFu;
  swap_ret(ctx, title_item_color(list, item));
}

// --- the row menu's settings ---

using R = TitleRowMenu;

// The same size goes into both font-size bytes.
void title_set_text_box_font_size(SwapCtx* ctx) {
  const u8 size = static_cast<u8>(swap_arg(ctx, 0));
  guest_write8(R::addr + R::font_size, size);
  guest_write8(R::addr + R::font_size_2, size);
}
void title_set_text_box_font_size_writes(SwapCtx*, SwapRanges* ranges) {
  ranges->add(R::addr + R::font_size, 1);
  ranges->add(R::addr + R::font_size_2, 1);
}

// Sets the change word to 1, the same mark title_reset_menu_input sets when it finds it clear.
void title_request_change(SwapCtx*) { guest_write32(R::addr + R::change, 1); }
void title_request_change_writes(SwapCtx*, SwapRanges* ranges) { ranges->add(R::addr + R::change, 4); }

// Reset is stored as 1 or 0 from value, and the rows area is zeroed before layout and row drawing
// run. Change is set to 1 only if it is still zero after those calls, so a nonzero value they
// leave is kept. The native always returns 0.
void title_reset_menu_input(SwapCtx* ctx) {
  const u32 text = swap_arg(ctx, 0), value = swap_arg(ctx, 1);
  guest_write32(R::addr + R::reset, value ? 1 : 0);
  guest_write32(R::addr + R::text, text);
  guest_zero(R::addr + R::rows, R::rows_size);
  guest_write32(R::addr + R::value, value);
  game_rel(ctx, kLayoutRows);
  game_rel(ctx, kDrawMenuRows);
  if (guest_read32(R::addr + R::change) == 0) guest_write32(R::addr + R::change, 1);
  swap_ret(ctx, 0);
}
// One range per stored field; the rows area is listed as a 4-byte range followed by a 16-byte
// range.
void title_reset_menu_input_writes(SwapCtx*, SwapRanges* ranges) {
  ranges->add(R::addr + R::reset, 4);
  ranges->add(R::addr + R::value, 4);
  ranges->add(R::addr + R::rows, 4);
  ranges->add(R::addr + R::rows + 4, 16);
  ranges->add(R::addr + R::text, 4);
  ranges->add(R::addr + R::change, 4);
}

// Applies the text state and returns whatever the state-end call returns.
void title_set_text_box_font(SwapCtx* ctx) {
  game_nid(ctx, kNidTextState, swap_arg(ctx, 0));
  swap_ret(ctx, game_nid(ctx, kNidTextStateEnd));
}

// --- text drawing ---

// One text call between the begin and end calls; the end call keeps the
// registers as the text call left them.
template <u32 TextNid>
void draw_text_in_line(SwapCtx* ctx) {
  // Coordinates go from pixels to 1/64 units, and the width is widened by 2 first. For example, x
  // 10, y 20, w 100 become 640, 1280 and 6528.
  const u32 cursor = swap_arg(ctx, 0), x = swap_arg(ctx, 1), y = swap_arg(ctx, 2), w = swap_arg(ctx, 3),
            text = swap_arg(ctx, 4);
  game_nid(ctx, kNidTextBegin, cursor);
  game_nid(ctx, TextNid, text_units(x), text_units(y), text_units(w + 2), text);
  swap_ret(ctx, game_nid0(ctx, kNidTextEnd));
}

// As with the line text, but the height is also widened by 2 before conversion, and an all-ones
// value is passed after the text.
void title_draw_rect(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), x = swap_arg(ctx, 1), y = swap_arg(ctx, 2), w = swap_arg(ctx, 3),
            h = swap_arg(ctx, 4), text = swap_arg(ctx, 5);
  game_nid(ctx, kNidTextBegin, cursor);
  game_nid(ctx, kNidTextRect, text_units(x), text_units(y), text_units(w + 2), text_units(h + 2), text, 0xFFFFFFFFu);
  swap_ret(ctx, game_nid0(ctx, kNidTextEnd));
}

void title_draw_message_text_swap(SwapCtx* ctx) {
  // The seven arguments are passed on in order: cursor, x, y, w, record, text number and
  // alignment.
  u32 a[7];
  for (int i = 0; i < 7; ++i) a[i] = swap_arg(ctx, i);
  swap_ret(ctx, title_draw_message_text(ctx, a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
}

// --- slots ---

void title_slot_load(SwapCtx* ctx) {
  // The slot's descriptor name is looked up in the current archive, and the resulting entry handle
  // is stored in the slot word. The range call's result is returned.
  const u32 slot = swap_arg(ctx, 0), mode = swap_arg(ctx, 1), first = swap_arg(ctx, 2), last = swap_arg(ctx, 3);
  const u32 descriptor = swap_mod(ctx, TitleImage::slot_descriptors + TitleImage::name_size * slot);
  guest_write32(title_slot(slot), game_nid(ctx, kNidArchiveEntry, title_current_archive(), descriptor));
  swap_ret(ctx, title_slot_set_range(ctx, slot, mode, first, last));
}

void title_slot_set_range_swap(SwapCtx* ctx) {
  const u32 slot = swap_arg(ctx, 0), mode = swap_arg(ctx, 1), first = swap_arg(ctx, 2), last = swap_arg(ctx, 3);
  swap_ret(ctx, title_slot_set_range(ctx, slot, mode, first, last));
}

void title_slot_query_swap(SwapCtx* ctx) { swap_ret(ctx, static_cast<u32>(title_slot_query(ctx, swap_arg(ctx, 0)))); }

// The sprite record: 96 bytes, cleared, whose first word is the frame counter.
void title_slot_draw(SwapCtx* ctx) {
  // An empty slot draws nothing and returns the cursor unchanged.
  const u32 cursor = swap_arg(ctx, 0), slot = swap_arg(ctx, 1);
  const u32 handle = guest_read32(title_slot(slot));
  if (!handle) {
    swap_ret(ctx, cursor);
    return;
  }
  // 112 bytes of scratch with the 96-byte sprite record starting 16 bytes in.
  GuestScratch block(ctx, 112);
  const u32 record = block.addr + 16;
  guest_zero(record, 96);
  const u32 frame_word = game_nid0(ctx, kNidFrameWord);
  guest_write32(record, guest_read32(frame_word));
  const u32 sprites = game_nid(ctx, kNidSpriteBegin, cursor);
  const u32 drawn = game_nid(ctx, kNidSlotSprite, sprites, handle, record);
  swap_ret(ctx, game_nid(ctx, kNidSpriteEnd, drawn));
}

// 0 before frame 16, 1 on frame 16 (which starts the loop 17 to 96), 2 inside
// the loop, 3 from frame 96 on.
void title_slot13_progress(SwapCtx* ctx) {
  // Progress is read signed, so a negative value also gives stage 0.
  constexpr u32 kSlot = 13;
  const u32 handle = guest_read32(title_slot(kSlot));
  if (!handle) {
    swap_ret(ctx, 0);
    return;
  }
  const s32 p = static_cast<s32>(game_nid(ctx, kNidSlotProgress, handle));
  u32 stage = 0;
  if (p == 16) {
    // Goes through the game's SlotSetRange entry with mode 2, which the native below turns into
    // kNidSlotRange(handle, 17, 97). The loop is therefore set up once, on frame 16 only.
    game_rel(ctx, kSlotSetRange, kSlot, 2, 17, 96);
    stage = 1;
  } else if (p >= 17) {
    // Worked cases: progress 50 gives stage 2, 95 gives stage 2, and 96 gives stage 3.
    stage = p <= 95 ? 2 : 3;
  }
  swap_ret(ctx, stage);
}

// --- saves and settings ---

void title_save_flag8(SwapCtx* ctx) { swap_ret(ctx, game_nid(ctx, kNidSaveFlag, 8) ? 1 : 0); }

void title_any_card_owned(SwapCtx* ctx) {
  // Scans cards 2 to 151 inclusive, 150 entries, and returns 1 at the first entry whose 16-bit
  // field at +2 is nonzero; 0 only if none is.
  constexpr u32 kFirstCard = 2, kLastCard = 151;
  for (u32 card = kFirstCard; card <= kLastCard; ++card) {
    const u32 entry = game_nid(ctx, kNidCard, card);
    if (guest_read16(entry + 2)) {
      swap_ret(ctx, 1);
      return;
    }
  }
  swap_ret(ctx, 0);
}

void title_rewrite_settings(SwapCtx* ctx) {
  // Settings are rewritten in the order 2, 0, 1, each with the value just read back for it.
  for (u32 setting : {2u, 0u, 1u}) game_nid(ctx, kNidSettingWrite, setting, game_nid(ctx, kNidSettingRead, setting));
}

// --- windows, panels and lists ---

void title_register_window(SwapCtx* ctx) {
  // Prepare is called before add; add's result is returned.
  const u32 window = swap_arg(ctx, 0);
  game_nid(ctx, kNidWindowPrepare, window);
  swap_ret(ctx, game_nid(ctx, kNidWindowAdd, window));
}

// In the game's order of stores; the heap word is filled in.
constexpr TitleStore kWindowDefaults[] = {
    {84, 2, 512},         {108, 2, 401}, {110, 2, 46},  {112, 4, 0xFFFFFFFF}, {132, 4, 0},          {136, 4, 1},
    {120, 4, 0},          {124, 4, 1},   {144, 2, 12},  {146, 2, 12},         {148, 2, 6},          {150, 2, 6},
    {156, 4, 0xFFFFFFFF}, {160, 4, 0},   {168, 4, 0xFFFFFFFF}, {172, 4, 2},   {76, 4, 1},           {96, 4, 0},
    {152, 1, 13},         {164, 1, 13},  {176, 4, 2},   {88, 2, 39},          {90, 2, 224},         {200, 2, 0x1001},
    {204, 2, 2},          {206, 1, 2},   {240, 4, 0x000D0179}};

// Prepare runs both before the record is zeroed and again after the defaults and heap word are
// stored. The defaults are applied in table order, so a later entry for an overlapping offset
// wins.
void title_init_window(SwapCtx* ctx) {
  const u32 window = swap_arg(ctx, 0);
  game_nid(ctx, kNidWindowPrepare, window);
  guest_zero(window, TitleWindow::size);
  for (const TitleStore& d : kWindowDefaults) title_store(window, d);
  guest_write32(window + TitleWindow::heap, guest_read32(title_heap));
  game_nid(ctx, kNidWindowPrepare, window);
  swap_ret(ctx, game_nid(ctx, kNidWindowAdd, window));
}
// The whole record: verify undoes the native's writes before the game's
// original runs, and the native clears all 288 bytes.
void title_init_window_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0), TitleWindow::size); }

// A 36-byte panel; bytes +1 and +11 and the high nibble of +10 are kept.
void title_reset_panel(SwapCtx* ctx) {
  // Byte +1 is never written. The 64-bit store covers +2 to +9, and +10 keeps its high nibble with
  // low nibble 4, e.g. 0xA7 becomes 0xA4. +11 is skipped, +12 to +27 get four colour words and +28
  // to +35 are zeroed.
  const u32 panel = swap_arg(ctx, 0);
  guest_write8(panel, 0);
  title_store64(panel + 2, 0x000F004000000000ull);  // +2..+5 = 0, +6 = 64, +8 = 15
  guest_write8(panel + 10, static_cast<u8>((guest_read8(panel + 10) & 0xF0) | 4));
  guest_write32(panel + 12, 0xFFFFFFFF);
  guest_write32(panel + 16, 0xFF808080);
  guest_write32(panel + 20, 0xFFFFFFFF);
  guest_write32(panel + 24, 0xFF808080);
  guest_zero(panel + 28, 8);
}
// The full 36 bytes are listed, although bytes +1 and +11 are left as they were.
void title_reset_panel_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0), 36); }

using L = TitleList;

// Runs the shared list initialiser on the list address in argument 0.
void title_init_list_swap(SwapCtx* ctx) { title_init_list(ctx, swap_arg(ctx, 0)); }
void title_init_list_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0), L::size); }

// Count is read before any field is written. fade_end is length + delay × count, stored as 16
// bits; for example length 4, delay 1 and count 3 give 7. The address of the item words is
// returned.
void title_reset_list(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0), length = swap_arg(ctx, 1), delay = swap_arg(ctx, 2);
  guest_write16(list + L::fade_frame, 0);
  const u32 count = guest_read8(list + L::count);
  guest_zero(list + L::item_extra, 8);
  guest_zero(list + L::item_words, 32);
  guest_write16(list + L::fade_length, static_cast<u16>(length));
  guest_write16(list + L::fade_delay, static_cast<u16>(delay));
  guest_write16(list + L::fade_end, static_cast<u16>(length + delay * count));
  swap_ret(ctx, list + L::item_words);
}
// 54 bytes from fade_length, which must span every field stored above.
void title_reset_list_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0) + L::fade_length, 54); }

// --- the title menu ---

// Three rows, where the game has two: the third is the PC's "Exit to Desktop".
// Its collector stays: in verify mode the comparison with the game's two-row
// list reports a MISMATCH, and the game keeps its own list.
void title_init_title_list(SwapCtx* ctx) {
  // title_init_list already ran kResetList with count 8, giving fade_end 12. The second kResetList
  // after count is set to 3 recomputes it as 4 + 1 × 3 = 7.
  title_init_list(ctx, title_list);
  guest_write8(title_list + L::zero, 0);
  const u32 saved = game_nid0(ctx, kNidTitleCursor);
  guest_write8(title_list + L::count, 3);
  // The cursor starts on row 1 when the saved title cursor is 0, and on row 0 otherwise.
  guest_write8(title_list + L::cursor, saved == 0 ? 1 : 0);
  title_store64(title_list + L::x, 0x0018'00C8'00B0'008Cull);  // x 140, y 176, width 200, pitch 24
  swap_ret(ctx, game_rel(ctx, kResetList, title_list, 4, 1));
  // The row function is set after kResetList, since title_init_list leaves it zero; it points at
  // the relocated DrawTitleItem address.
  guest_write32(title_list + L::row_function, swap_mod(ctx, kTitleDrawTitleItem));
}
void title_init_title_list_writes(SwapCtx*, SwapRanges* ranges) { ranges->add(title_list, L::size); }

// Rows 0 and 1 are the game's message texts 17 and 16; row 2 is the PC's.
void title_draw_title_item(SwapCtx* ctx) {
  // Only the low 16 bits of the row argument are used.
  const u32 cursor = swap_arg(ctx, 0), row = swap_arg(ctx, 1) & 0xFFFFu, x = swap_arg(ctx, 2), y = swap_arg(ctx, 3),
            w = swap_arg(ctx, 4);
  const u8 state = guest_read8(title_list + L::state);
  const u32 item_word = guest_read32(title_list + L::item_words + 4 * row);
  // While the list is idle or opening, a row is skipped unless its item word's top byte is 0xFF.
  if ((state == kListIdle || state == kListOpening) && (item_word >> 24) != 0xFF) {
    swap_ret(ctx, cursor);
    return;
  }
  const u32 colour = title_item_color(title_list, row);
  game_nid(ctx, kNidFontSize, 15, 15);
  game_nid(ctx, kNidTextColour, colour);
  game_nid(ctx, kNidTextMode, 1);
  // Text sits 4 pixels below the row's y. Rows 0 and 1 use message record 0 with alignment 1, and
  // row 2 is fitted and centred by draw_menu_text; any other row index draws nothing.
  const u32 text_y = y + 4;
  if (row == 0 || row == 1) {
    swap_ret(ctx, title_draw_message_text(ctx, cursor, x, text_y, w, 0, row == 0 ? 17 : 16, 1));
  } else if (row == kExitRow) {
    swap_ret(ctx, draw_menu_text(ctx, cursor, x, text_y, w, kExitToDesktop, 1));
  } else {
    swap_ret(ctx, cursor);
  }
}

// Each entry ties a name and a game address to a native. Natives that store into guest memory also
// pass the writes function listing the ranges they touch.
void swaps_init_title_a() {
  // Screen flow, fades and logo screens.
  title_register("libtitle.GetPhase", 0x4BF0, title_get_phase, 1);
  title_register("libtitle.SetFadeMode", 0xDE70, title_set_fade_mode, 0, title_set_fade_mode_writes);
  title_register("libtitle.StartScreen", 0x323C, title_start_screen, 0, title_screen_state_writes);
  title_register("libtitle.StartScreenFaded", 0x3308, title_start_screen_faded, 0, title_start_screen_faded_writes);
  title_register("libtitle.IntroStep", 0x3274, title_intro_step);
  title_register("libtitle.UpdateFlow", 0x25A8, title_update_flow);
  title_register("libtitle.FadeToBlack16", 0x4994, title_fade_to_black16);
  title_register("libtitle.FadeToBlack", 0x499C, title_fade_to_black);
  title_register("libtitle.RequestScreen16", 0x4B50, title_request_screen16, 0, title_screen_state_writes);
  title_register("libtitle.RequestScreen", 0x4BA0, title_request_screen, 0, title_screen_state_writes);
  title_register("libtitle.RegisterArchive", kTitleRegisterArchive, title_register_archive, 0,
                 title_screen_state_writes);
  title_register("libtitle.StartColourFade", 0x47E8, title_start_colour_fade, 0, title_start_colour_fade_writes);
  title_register("libtitle.ActivateColourFade", 0x4808, title_activate_colour_fade, 0,
                 title_activate_colour_fade_writes);
  title_register("libtitle.RunScreen", 0x3838, title_run_screen);
  title_register("libtitle.SetupDrawState", kSetupDrawState, title_setup_draw_state_swap);
  title_register("libtitle.LogoStep", 0x3D44, title_logo_step);
  title_register("libtitle.EnterLogoScreen", 0x36AC, title_enter_logo_screen);
  title_register("libtitle.LeaveLogoScreen", kLeaveLogoScreen, title_leave_logo_screen);
  title_register("libtitle.TitleStep", 0xB5F4, title_title_step);
  title_register("libtitle.TitleDraw", 0xB684, title_title_draw);
  title_register("libtitle.WaitLoadsAndPlay", kWaitLoadsAndPlay, title_wait_loads_and_play);
  // Text, slots, windows, lists and the title menu rows.
  title_register("libtitle.CurrentLogoResource", 0x40D4, title_current_logo_resource, 1);
  title_register("libtitle.LogoName", 0x40F4, title_logo_name, 1);
  title_register("libtitle.MessageRecord", 0x4174, title_message_record, 1);
  title_register("libtitle.ImageName", 0x411C, title_image_name, 1);
  title_register("libtitle.ItemColor", 0x5D0C, title_item_color_swap, 1);
  title_register("libtitle.SetTextBoxFontSize", 0x8498, title_set_text_box_font_size, 0,
                 title_set_text_box_font_size_writes);
  title_register("libtitle.RequestChange", 0x8534, title_request_change, 0, title_request_change_writes);
  title_register("libtitle.ResetMenuInput", 0x84AC, title_reset_menu_input, 0, title_reset_menu_input_writes);
  title_register("libtitle.SetTextBoxFont", 0x89B0, title_set_text_box_font);
  title_register("libtitle.RegisterWindow", 0x4BFC, title_register_window);
  title_register("libtitle.InitWindow", 0x4C28, title_init_window, 0, title_init_window_writes);
  title_register("libtitle.ResetPanel", 0xCCC8, title_reset_panel, 0, title_reset_panel_writes);
  title_register("libtitle.InitList", 0x4E60, title_init_list_swap, 0, title_init_list_writes);
  title_register("libtitle.ResetList", kResetList, title_reset_list, 0, title_reset_list_writes);
  title_register("libtitle.InitTitleList", 0x74D8, title_init_title_list, 0, title_init_title_list_writes);
  title_register("libtitle.DrawTitleItem", kTitleDrawTitleItem, title_draw_title_item);
  title_register("libtitle.DrawMessageText", 0x6D8C, title_draw_message_text_swap);
  title_register("libtitle.DrawBoxedText", 0x1E1FC, draw_text_in_line<kNidTextBox>);
  title_register("libtitle.DrawTextLine", 0x1E2E4, draw_text_in_line<kNidTextLine>);
  title_register("libtitle.DrawRect", 0x1E264, title_draw_rect);
  title_register("libtitle.SlotLoad", 0x64DC, title_slot_load);
  title_register("libtitle.SlotSetRange", kSlotSetRange, title_slot_set_range_swap);
  title_register("libtitle.SlotQuery", 0x65F4, title_slot_query_swap);
  title_register("libtitle.SlotDraw", 0x662C, title_slot_draw);
  title_register("libtitle.Slot13Progress", 0x7A8, title_slot13_progress);
  title_register("libtitle.SaveFlag8", 0x6B64, title_save_flag8);
  title_register("libtitle.AnyCardOwned", 0x6B18, title_any_card_owned);
  title_register("libtitle.RewriteSettings", 0x7CB4, title_rewrite_settings);
}
HM_STARTUP(swaps_init_title_a);

}  // namespace

// --- host functions the other title files call ---

u32 draw_menu_text(SwapCtx* ctx, u32 cursor, u32 x, u32 y, u32 w, const char* text, u32 fit) {
  // Copies at most 60 characters into the 128-byte scratch, one 16-bit unit per byte. The
  // terminator lands no further than offset 120, so it always fits.
  constexpr u32 kMaxChars = 60;
  GuestScratch block(ctx, 128);
  u32 n = 0;
  for (; n < kMaxChars && text[n]; ++n) guest_write16(block.addr + 2 * n, static_cast<u8>(text[n]));
  guest_write16(block.addr + 2 * n, 0);
  // With fit set, the measured width in 1/64 units is shifted down to pixels. If that is narrower
  // than w, the text is centred: w 200 and measured 120 move x right by 40 and set w to 120.
  if (fit & 0xFFu) {
    const s32 measured = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, block.addr)), 6);
    const s32 width = static_cast<s32>(w);
    if (measured < width) {
      x += static_cast<u32>(guest_sra(guest_sub(width, measured), 1));
      w = static_cast<u32>(measured);
    }
  }
  // The text is drawn as a boxed line with the same 1/64 units and +2 widening as
  // draw_text_in_line.
  game_nid(ctx, kNidTextBegin, cursor);
  game_nid(ctx, kNidTextBox, text_units(x), text_units(y), text_units(w + 2), block.addr);
  return game_nid(ctx, kNidTextEnd);
}

// A disabled item always gets the disabled text colour, whatever the cursor is on.
u32 title_item_color(u32 list, u32 item) {
  if (guest_read8(list + TitleList::item_flags + item) == kItemDisabled)
    return guest_read32(list + TitleList::disabled_text_colour);
  // An item is highlighted only when the list state is at least kListActive, the cursor is on it,
  // and bit 7 of the action byte is clear. Otherwise the normal text colour is used.
  const bool highlighted = guest_read8(list + TitleList::state) >= kListActive &&
                           guest_read8(list + TitleList::cursor) == item &&
                           !(guest_read8(list + TitleList::action) & 0x80);
  return guest_read32(list + (highlighted ? TitleList::cursor_text_colour : TitleList::text_colour));
}

void title_init_list(SwapCtx* ctx, u32 list) {
  using L = TitleList;
  // Count is set to 8 before kResetList, so this reset gives fade_end 4 + 1 × 8 = 12. Item flags
  // and layout are written after the reset, and the row function is cleared for the caller to set.
  guest_write8(list + L::state, 0);
  guest_write8(list + L::count, 8);
  guest_write16(list + 6, 0);
  // The 32-bit store at the result field sets four bytes at once, as the inline note gives them.
  guest_write32(list + L::result, 0x00020400);  // bytes +2..+5: 0, 4, 2, 0
  game_rel(ctx, kResetList, list, 4, 1);
  guest_write8(list + 86, 1);
  guest_zero(list + L::item_flags, 8);
  guest_write16(list + L::x, 128);
  guest_write16(list + L::y, 40);
  guest_write16(list + L::width, 240);
  guest_write16(list + L::pitch, 32);
  guest_write16(list + 68, 0);
  constexpr u8 kBytes[8] = {1, 5, 0, 0, 255, 0, 0, 4};  // +78..+85: colours, cursor, options, marks
  // Eight bytes from the colour field are set in one write.
  guest_write(list + L::colour, kBytes, sizeof kBytes);
  guest_write32(list + L::disabled_text_colour, 0xFF808080);
  guest_write16(list + 88, 255);
  guest_write8(list + L::action, 0);
  guest_write32(list + L::row_function, 0);
  guest_write32(list + L::row_colour, 0xFFFFFFFF);
  guest_write32(list + L::text_colour, 0xFFFFFFFF);
  guest_write32(list + L::cursor_text_colour, 0xFF000000);
  guest_write32(list + L::disabled_row_colour, 0xFF808080);
}

// An empty slot gives -1; otherwise the slot's progress is returned as read, signed.
s32 title_slot_query(SwapCtx* ctx, u32 slot) {
  const u32 handle = guest_read32(title_slot(slot));
  return handle ? static_cast<s32>(game_nid(ctx, kNidSlotProgress, handle)) : -1;
}

u32 title_slot_set_range(SwapCtx* ctx, u32 slot, u32 mode, u32 first, u32 last) {
  const u32 handle = guest_read32(title_slot(slot));
  // Mode 0 sets a one-frame range, first to first + 1. Modes 1 and 2 run from first to last + 1,
  // e.g. 17 and 96 give 17 to 97.
  if (handle && mode == 0) return game_nid(ctx, kNidSlotRange, handle, first, first + 1);
  if (handle && (mode == 1 || mode == 2)) return game_nid(ctx, kNidSlotRange, handle, first, last + 1);
  // Without a handle, or with any other mode, nothing is called and the guest's current v0 is
  // returned as it stands.
  return ctx->cpu->gpr[R_V0];
}

u32 title_draw_message_text(SwapCtx* ctx, u32 cursor, u32 x, u32 y, u32 w, u32 record, u32 text, u32 align) {
  // The message record is offset by the current language as in message_record. The text number is
  // then looked up in that archive entry and drawn with kDrawAlignedText, passing 0 before the
  // text address and the caller's alignment.
  const u32 entry = game_nid(ctx, kNidArchiveEntry, title_current_archive(), message_record(ctx, record));
  const u32 address = game_nid(ctx, kNidText, entry, text);
  return game_rel(ctx, kDrawAlignedText, cursor, x, y, w, 0, address, align);
}
