// The title module's loop and its title screen: the start choice and the tick
// loop, the screen switch, the logo sequence, the first-start language step and
// the colour fade; the title picture with its menu (the PC's third row "Exit to
// Desktop" ends the program after a confirmation), the data and language flow,
// the opening menu (with the PC's "Graphics" row) and aligned text.
#include <cstdlib>

#include "host/gfx_settings.h"
#include "host/quit.h"
#include "host/window.h"
#include "swaps/boot/boot_frame_hook.h"
#include "swaps/title/title_frames.h"
#include "swaps/title/title_screens.h"

namespace {

using S = TitleScreenState;
using L = TitleList;
using F = TitleColourFade;

// Module functions.
constexpr u32 kInitFlow = 0x230, kStartLogoWith = 0x26B8, kTick = 0x2F08, kUpdateFlow = 0x25A8,
              kSwitchScreen = 0x2700, kRequestScreen = 0x4BA0, kRequestScreen16 = 0x4B50,
              kWaitLoadsAndPlay = 0x6A84, kStepColourFade = 0x4814, kStartColourFade = 0x47E8,
              kActivateColourFade = 0x4808, kSlotLoad = 0x64DC, kSlotSetRange = 0x6568, kInitTitleList = 0x74D8,
              kTitleMenuInput = 0x7560, kLanguageFlow = 0x7B28, kRewriteSettings = 0x7CB4,
              kLoadMenuArchives = 0x3EF0, kListUpdate = 0x4FAC, kResetList = 0x55C0, kFadeToBlack16 = 0x4994,
              kBuildTitleList = 0x80C, kBuildSubList3 = 0xC44, kBuildSubList5 = 0xFA0, kBuildSubList6 = 0x12F0,
              kAnyCardOwned = 0x6B18, kSaveFlag8 = 0x6B64, kSlot13Progress = 0x7A8, kDrawTextLine = 0x1E2E4,
              kDrawBoxedText = 0x1E1FC, kDrawRect = 0x1E264, kPushScene13 = 0x5E84, kStoreProgress = 0x6FCC,
              kUnloadHelperModule = 0x6A10, kTitleStep7 = 0x78C8, kTitleStep8 = 0x7A2C;

// Imports.
constexpr u32 kNidStartArgs = 0xED2013FB, kNidOriginRecord = 0x88B6C7F0, kNidFrameHooks = 0xC2E59A21,
              kNidWaitFrame = 0xF1BC43DB, kNidPad = 0xF5E3080C, kNidButtonMask = 0x8171F765,
              kNidLogoLeave = 0xC721E899, kNidLanguage = 0x31454993, kNidBusyLoads = 0x13A4081A,
              kNidHeapReady = 0x6FFA2A28, kNidSaveBusy = 0x778817A2, kNidLanguageChoice = 0x1F710553,
              kNidSaveStart = 0x5836AFF1, kNidSaveDone = 0x4E3BEA66, kNidSound = 0x2AE3C0AD,
              kNidRandom = 0x60054052, kNidStopSound = 0x0D3E2FA6, kNidMenuMusic = 0x6367AE39,
              kNidSceneLeave = 0x4433B331, kNidHelperStop = 0xB80F59AD, kNidTitleMode = 0x8F7249A7,
              kNidListReturn = 0xA045CACE, kNidMenuSounds = 0xBE3756D0, kNidTextWidth = 0x66F8E113;

// One above kLastScreen, so it can never be a screen id. title_main's loop stops when a tick
// returns it, and switch-table entries whose result is kLeave hand it back.
constexpr u32 kLeave = 41;  // a screen or tick answer: the title module is finished
// The highest screen id. kSteps and kEntries both hold kLastScreen + 1 entries, for ids 0 to 40.
// title_choose_start sets it directly for the first-start language set-up.
constexpr u32 kLastScreen = 40;
// kPadPressed is the byte offset of the pressed-buttons word in the pad record. kStart is the bit
// tested against that word for START.
constexpr u32 kPadPressed = 4, kStart = 0x08;
// The top byte carries the alpha, as title_draw_modern_window_frame builds it. kDimTitle is the
// darker tint the title fades to when the menu comes up.
constexpr u32 kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kDimTitle = 0xFF404040;
// The title sound is kTitleSoundFirst plus a random remainder from 0 to 42, so ids run from 25025
// to 25067. kPressSound plays on the button press and kNetworkSound on entering screen 14.
constexpr u32 kTitleSoundFirst = 25025, kTitleSoundCount = 43, kPressSound = 25107, kNetworkSound = 25108;
// kTitleIdleTicks is how many screen-time ticks the title waits at step 2 without a press before
// it requests another screen. kMenuMusicFade is passed to the menu music call whenever the title
// or opening menu is left.
constexpr u32 kTitleIdleTicks = 990, kMenuMusicFade = 600;

constexpr const wchar_t* kQuitQuestion = L"Are you sure you want to quit the game?";
// Read only by network_row_enabled, where only the variable's presence matters.
constexpr const char* kNetworkSwitch = "HM_TEST_NETWORK_ENABLED";

// The title state record is one block at S::addr. These helpers address its 32-bit fields by their
// offset.
u32 state32(u32 field) { return guest_read32(S::addr + field); }
void set_state32(u32 field, u32 v) { guest_write32(S::addr + field, v); }
// Read as signed so that the comparisons against 60, 90, 300 and kTitleIdleTicks are signed
// comparisons.
s32 screen_time() { return static_cast<s32>(state32(S::screen_time)); }

// Buttons pressed this frame, from the pad record.
u32 pad_pressed(SwapCtx* ctx) { return guest_read32(game_nid0(ctx, kNidPad) + kPadPressed); }

// --- the loop ---

// The first screen by the start arguments the game hands the module.
void title_choose_start(SwapCtx* ctx) {
  // These fields are filled by the kNidStartArgs call that title_main makes just before this
  // function runs.
  const u32 kind = guest_read16(TitleStartArgs::addr + TitleStartArgs::kind);
  const u32 origin = guest_read16(TitleStartArgs::addr + TitleStartArgs::origin);
  const u32 extra = guest_read16(TitleStartArgs::addr + TitleStartArgs::extra);
  // kStartLogoWith gets the first screen and its first step.
  auto start = [&](u32 screen, u32 step) { game_rel(ctx, kStartLogoWith, screen, step); };
  // Kinds 0 and 1 set screen 40 directly, without kStartLogoWith. Kind 3 starts screen 5 only when
  // origin is 6 and extra is nonzero. Any other kind, and kind 3 otherwise, starts nothing here.
  if (kind == 0 || kind == 1) {
    title_set_state16(S::screen, kLastScreen);  // first start: the language set-up
  } else if (kind == 3) {
    if (origin == 6 && extra != 0) start(5, 0);
  } else if (kind == 2) {
    switch (origin) {
      // For example, origin 2 with extra 0 starts the title screen (5, step 0), while a nonzero
      // extra starts screen 3, the logo sequence.
      case 2: return extra != 0 ? start(3, 0) : start(5, 0);
      case 4: return extra == 2 ? start(26, 0) : start(9, 5);
      case 6: {
        // The record's byte +280 says where the game came back from.
        const u32 r = game_nid0(ctx, kNidOriginRecord);
        const u32 from = guest_read8(r + 280);
        if (from == 5) return start(5, 0);
        // The step here is read from the record's byte at +290.
        if (from == 2) return start(24, guest_read8(r + 283 + 7));
        return start(9, 0);
      }
      // The 5 stored in title_list_kind is moved into the sub list's cursor, and cleared, by
      // take_list_kind.
      case 14:
        guest_write32(title_list_kind, 5);
        return start(9, 6);
      default: return start(5, 0);
    }
  }
}

// Runs in a fixed order: the flow is initialised, the start arguments are fetched, the first
// screen is chosen, and then the frame hooks are registered with two addresses inside this module.
// Ticks then repeat, each followed by a wait for the next frame, until a tick answers kLeave. That
// value is also the module's result.
void title_main(SwapCtx* ctx) {
  game_rel(ctx, kInitFlow);
  game_nid(ctx, kNidStartArgs, TitleStartArgs::addr);
  title_choose_start(ctx);
  game_nid(ctx, kNidFrameHooks, 13, swap_mod(ctx, 0x318), swap_mod(ctx, 0x320));
  while (game_rel(ctx, kTick) != kLeave) game_nid0(ctx, kNidWaitFrame);
  swap_ret(ctx, kLeave);
}

// The per-tick step of each screen: module offset (0 none), whether it takes
// the screen id in a0, whether its result becomes the tick's.
struct ScreenStep {
  // A module offset called through game_rel; 0 means the screen has no per-tick step.
  u32 offset;
  // takes_id lets one function serve several screens: screens 29 and 30 share 0x19A0 and tell
  // themselves apart by a0. answers makes the step's return value replace kUpdateFlow's as the
  // tick result.
  bool takes_id, answers;
};
// Indexed by screen id. Screen 4 has no entry because title_run_step handles it before the table
// is consulted. Only screens 24, 26, 29, 30 and 36 answer for the tick.
constexpr ScreenStep kSteps[kLastScreen + 1] = {
    {0x3144, false, false},  {0, false, false},       {0x3274, false, false},  {0x3394, false, false},
    {0, false, false},       {0x7190, false, false},  {0xF5D0, false, false},  {0, false, false},
    {0xBDCC, false, false},  {0x5C0, false, false},   {0, false, false},       {0, false, false},
    {0x1E5C0, false, false}, {0x7D8C, false, false},  {0x10464, false, false}, {0, false, false},
    {0, false, false},       {0x8BC8, false, false},  {0, false, false},       {0xADE8, false, false},
    {0, false, false},       {0x1790, false, false},  {0x18F4, false, false},  {0x1B68, false, false},
    {0x2004, true, true},    {0x1CD0, false, false},  {0x1E3C, false, true},   {0, false, false},
    {0, false, false},       {0x19A0, true, true},    {0x19A0, true, true},    {0, false, false},
    {0, false, false},       {0, false, false},       {0, false, false},       {0, false, false},
    {0x29B0, false, true},   {0, false, false},       {0, false, false},       {0x21F0, false, false},
    {0xB5F4, false, false},
};
constexpr u32 kLogoScreen = 4, kTitleScreen = 5;

// Runs the current screen's step; a few screens' steps answer for the tick.
void title_run_step(SwapCtx* ctx, u32 screen, u32* result) {
  // The logo screen has no step function of its own. As soon as its step field is nonzero, it
  // switches to the title screen.
  if (screen == kLogoScreen) {
    if (title_state16(S::step) != 0) game_rel(ctx, kSwitchScreen, kTitleScreen);
    return;
  }
  // On the title screen, the logo skip flag is cleared every tick before the step runs, so a skip
  // left over from the logos cannot carry into it.
  if (screen == kTitleScreen) guest_write32(title_logo_skip, 0);
  // Ids above 40 and screens without an offset run nothing, and the tick keeps kUpdateFlow's
  // result.
  if (screen > kLastScreen || kSteps[screen].offset == 0) return;
  const ScreenStep& s = kSteps[screen];
  const u32 v = s.takes_id ? game_rel(ctx, s.offset, screen) : game_rel(ctx, s.offset);
  if (s.answers) *result = v;
}

// The pad record's address is stored for the tick, and the screen and step as they stood before
// the flow update are saved in the last_* fields.
void title_tick(SwapCtx* ctx) {
  guest_write32(title_pad, game_nid0(ctx, kNidPad));
  title_set_state16(S::last_screen, title_state16(S::screen));
  title_set_state16(S::last_step, title_state16(S::step));
  // kUpdateFlow's return is the tick result unless the screen's step answers instead.
  u32 r = game_rel(ctx, kUpdateFlow);
  title_run_step(ctx, title_state16(S::screen), &r);
  // Written again after the step, so last_screen ends up holding the screen the step left rather
  // than the one the tick began on.
  title_set_state16(S::last_screen, title_state16(S::screen));
  const u32 count = state32(S::frame_count) + 1;
  // The frame count wraps to zero at 0x10000: after 0xFFFF, the next tick stores 0.
  set_state32(S::frame_count, static_cast<s32>(count) >= 0x10000 ? 0 : count);
  swap_ret(ctx, r);
}

// --- the screen switch ---

// How an entry function is called: the switch's own a0 to a3, a0 alone, a0
// and a1, or two fixed values.
enum EntryArgs : u8 { kPassed, kA0, kA0A1, kFixed };
struct ScreenEntry {
  // An offset called through game_rel when the screen is entered.
  u32 offset;  // 0: no entry
  EntryArgs args;
  // The single argument used only with kFixed. Screens 27 and 28 share kStoreProgress and differ
  // only by this 0 or 1.
  u32 fixed0;
  // What the switch returns: the id itself, or kLeave for screens that end the title module.
  u32 result;  // kSelf: the screen id
};
constexpr u32 kSelf = 0xFFFFFFFF;
// Indexed by screen id, 0 to 40. Screens 20, 31 and 37 have no entry function but return kLeave;
// title_switch_screen makes their leading calls before it reads this table.
constexpr ScreenEntry kEntries[kLastScreen + 1] = {
    /* 0 */ {0, kPassed, 0, kSelf},        {0, kPassed, 0, kSelf},        {0x323C, kA0, 0, kSelf},
    /* 3 */ {0x3308, kPassed, 0, kSelf},   {0x36AC, kA0, 0, kSelf},       {0x707C, kPassed, 0, kSelf},
    /* 6 */ {0xF524, kPassed, 0, kSelf},   {0, kPassed, 0, kSelf},        {0xBD7C, kPassed, 0, kSelf},
    /* 9 */ {0x358, kA0A1, 0, kSelf},      {0, kPassed, 0, kSelf},        {0, kPassed, 0, kSelf},
    /* 12 */ {0x1E34C, kPassed, 0, kSelf}, {0x7D04, kPassed, 0, kSelf},   {0, kPassed, 0, kSelf},
    /* 15 */ {0, kPassed, 0, kSelf},       {0, kPassed, 0, kSelf},        {0x8B04, kPassed, 0, kSelf},
    /* 18 */ {0, kPassed, 0, kSelf},       {0xAC8C, kPassed, 0, kSelf},   {0, kPassed, 0, kLeave},
    /* 21 */ {0x16F4, kPassed, 0, kSelf},  {0x1848, kPassed, 0, kSelf},   {0x1AC8, kPassed, 0, kSelf},
    /* 24 */ {0x1F40, kPassed, 0, kSelf},  {0x1C30, kPassed, 0, kSelf},   {0x1D94, kPassed, 0, kSelf},
    /* 27 */ {kStoreProgress, kFixed, 0, kLeave}, {kStoreProgress, kFixed, 1, kLeave},
    /* 29 */ {0x1848, kPassed, 0, kSelf},  {0x1848, kPassed, 0, kSelf},   {0, kPassed, 0, kLeave},
    /* 32 */ {0x5EE4, kPassed, 0, kLeave}, {0x6134, kPassed, 0, kLeave},  {0x61C0, kFixed, 0, kLeave},
    /* 35 */ {0x11FC4, kPassed, 0, kLeave}, {0x2964, kPassed, 0, kSelf},  {0, kPassed, 0, kLeave},
    /* 38 */ {0x6450, kPassed, 0, kLeave}, {0x2148, kPassed, 0, kSelf},   {0xB5E8, kPassed, 0, kSelf},
};
constexpr u32 kNetworkScreen = 14, kSceneScreen = 20, kLeaveSceneScreen = 31, kHelperScreen = 34,
              kModeScreen = 37;

// a0's low 16 bits select the screen, and all four arguments are kept for entries that take them.
void title_switch_screen(SwapCtx* ctx) {
  const u32 a0 = swap_arg(ctx, 0), a1 = swap_arg(ctx, 1), a2 = swap_arg(ctx, 2), a3 = swap_arg(ctx, 3);
  const u32 id = a0 & 0xFFFFu;
  // Screen 14 never reaches the table. It plays the network sound and re-enters the switch,
  // registered at kSwitchScreen, as screen 9 with a1 = 9. The result of that nested switch is this
  // call's answer.
  if (id == kNetworkScreen) {
    game_nid(ctx, kNidSound, kNetworkSound);
    swap_ret(ctx, game_rel(ctx, kSwitchScreen, 9, 9));
    return;
  }
  // Unknown ids run no entry. They are returned sign-extended from 16 bits, so 0xFFFF comes back
  // as 0xFFFFFFFF.
  if (id > kLastScreen) {
    swap_ret(ctx, static_cast<u32>(static_cast<int16_t>(id)));
    return;
  }
  // The screens that hand over to another module make their leading calls here.
  if (id == kSceneScreen) game_rel(ctx, kPushScene13, 4, a1 & 0xFFFFu);
  if (id == kLeaveSceneScreen) {
    game_nid0(ctx, kNidSceneLeave);
    game_rel(ctx, kPushScene13, 2);
  }
  if (id == kHelperScreen) {
    game_nid0(ctx, kNidHelperStop);
    game_rel(ctx, kUnloadHelperModule, a0, a1, a2, a3);
  }
  if (id == kModeScreen) {
    game_nid(ctx, kNidTitleMode, 1);
    game_rel(ctx, kPushScene13, 14);
  }
  // Now in range, so the table lookup cannot overrun.
  const ScreenEntry& e = kEntries[id];
  if (e.offset) {
    switch (e.args) {
      case kPassed: game_rel(ctx, e.offset, a0, a1, a2, a3); break;
      case kA0: game_rel(ctx, e.offset, a0); break;
      case kA0A1: game_rel(ctx, e.offset, a0, a1); break;
      case kFixed: game_rel(ctx, e.offset, e.fixed0); break;
    }
  }
  // An entry's own return value is discarded. The switch answers with the id or with kLeave.
  swap_ret(ctx, e.result == kSelf ? id : e.result);
}

// --- the logo sequence (screen 3) ---

u32 logo_skip() { return guest_read32(title_logo_skip); }
// The logo steps measure their waits in screen-time ticks, counted by count_screen_time and zeroed
// on each step change.
void set_screen_time(u32 t) { set_state32(S::screen_time, t); }
void count_screen_time() { set_state32(S::screen_time, state32(S::screen_time) + 1); }

// A confirm button pressed asks to leave the logos.
void logo_confirm_test(SwapCtx* ctx, u32 pressed) {
  // Only the low 16 bits of the button mask from kNidButtonMask(0) are compared with the pressed
  // buttons.
  if (pressed & game_nid(ctx, kNidButtonMask, 0) & 0xFFFFu) guest_write32(title_logo_skip, 1);
}

// START or a confirm button asks to skip; until the sequence has become
// skippable a press counts only at steps above 2.
void logo_skip_test(SwapCtx* ctx, s32 step) {
  // Decided by two conditions: whether a skip is already set, and the step. Step 3 sets
  // title_logo_skippable, so after it, presses count in any branch.
  const u32 pressed = pad_pressed(ctx);
  const bool skippable = guest_read8(title_logo_skippable) != 0;
  // Before any skip and past step 2, START alone is enough to skip. Otherwise a confirm button is
  // checked.
  if (logo_skip() == 0 && step > 2) {
    if (pressed & kStart) {
      guest_write32(title_logo_skip, 1);
    } else {
      logo_confirm_test(ctx, pressed);
      if (skippable) logo_confirm_test(ctx, pressed);
    }
  } else if (skippable) {
    if (pressed & kStart)
      guest_write32(title_logo_skip, 1);
    else
      logo_confirm_test(ctx, pressed);
  }
}

// Leaving the logos at once: the fade to the title screen.
void logo_leave_now(SwapCtx* ctx) {
  // The phase goes back to idle and the screen time is zeroed on both sides of the request for
  // screen 5, so the request starts and ends with a zero count.
  game_nid0(ctx, kNidLogoLeave);
  title_set_state16(S::phase, kTitlePhaseIdle);
  set_screen_time(0);
  game_rel(ctx, kRequestScreen, 1, 7, 5, 0);
  set_screen_time(0);
}

void title_logo_sequence(SwapCtx* ctx) {
  // The skip test runs before the switch, so a press made this tick already acts on this tick's
  // step.
  u16 step = title_state16(S::step);
  logo_skip_test(ctx, static_cast<int16_t>(step));
  // Keeps the local step equal to the stored one, because last_step is written from the local copy
  // at the end.
  auto set_step = [&](u16 s) {
    step = s;
    title_set_state16(S::step, s);
  };
  switch (step) {
    case 0:
      set_screen_time(0);
      // Step 0 only waits for a skip. Step 1's 60-tick timer is started here.
      if (logo_skip()) set_step(1);
      break;
    case 1:
    case 4:
      // Steps 1 and 4 each show for just over 60 ticks. A skip leaves at once, from step 1 to step
      // 2 or from step 4 to step 5. Otherwise step 4 requests the next screen before it advances.
      if (logo_skip()) {
        logo_leave_now(ctx);
        set_step(step == 1 ? 2 : 5);
      } else if (screen_time() > 60) {
        if (step == 4) game_rel(ctx, kRequestScreen, 1, 30, 4, 0);
        set_step(step + 1);
        set_screen_time(0);
      } else {
        count_screen_time();
      }
      break;
    case 2:
      // Step 2 waits for the phase to return to idle. It then requests by case: screen 5 on a
      // skip, screen 4 when the language call answers nonzero, otherwise kRequestScreen's mode 3
      // with no screen. The step itself does not advance here.
      if (title_state16(S::phase) != kTitlePhaseIdle) break;
      if (logo_skip())
        game_rel(ctx, kRequestScreen, 1, 30, 5, 0);
      else if (game_nid0(ctx, kNidLanguage) != 0)
        game_rel(ctx, kRequestScreen, 1, 30, 4, 0);
      else
        game_rel(ctx, kRequestScreen, 3, 30, kTitleNoRequest, kTitleNextValue);
      set_screen_time(0);
      break;
    case 3:
      // From step 3 on, presses count as skips even at early steps, because logo_skip_test reads
      // this byte.
      guest_write8(title_logo_skippable, 1);
      if (title_state16(S::phase) == kTitlePhaseIdle) {
        game_rel(ctx, kRequestScreen, 2, 30, kTitleNoRequest, kTitleNextValue);
        set_screen_time(0);
      }
      if (logo_skip()) {
        set_step(step + 1);
        set_screen_time(0);
      }
      break;
    case 7:
      // Step 7 clears any skip for its first 90 ticks, so a press held over from before is
      // ignored. After that, it ends at tick 301 or on a skip.
      if (screen_time() < 90) {
        guest_write32(title_logo_skip, 0);
        count_screen_time();
      } else if (screen_time() > 300 || logo_skip()) {
        game_rel(ctx, kRequestScreen, 1, 30, 3, 0);
        set_screen_time(0);
        set_step(8);
      } else {
        count_screen_time();
      }
      break;
    case 5:
    case 6:
    // Steps 5, 6 and 8 only keep the skip flag cleared, so it cannot act on a later step.
    case 8: guest_write32(title_logo_skip, 0); break;
    default: break;
  }
  // The step the switch leaves is recorded, including a step changed just above.
  title_set_state16(S::last_step, step);
}

// --- the first-start language step (screen 40, draw mode 1) ---

void title_language_step(SwapCtx* ctx) {
  // The step has four parts in order. Step 0 waits for loads, step 1 waits for heap ready with
  // mode 3, step 2 waits for the save state, and step 3 waits for the save to finish. The language
  // screen then gives way to screen 0.
  switch (title_state16(S::step)) {
    case 0:
      // Busy-loads is set to 1 only around the wait for loads and playback, and cleared again in
      // the same tick.
      game_nid(ctx, kNidBusyLoads, 1);
      game_rel(ctx, kWaitLoadsAndPlay, 1);
      title_set_state16(S::step, 1);
      game_nid(ctx, kNidBusyLoads, 0);
      break;
    case 1:
      if (game_nid(ctx, kNidHeapReady, 3, guest_read32(title_heap)) != 0) title_set_state16(S::step, 2);
      break;
    case 2: {
      const u32 r = game_nid0(ctx, kNidSaveBusy);
      // Save state 3 restarts the step at 0 with draw mode 2. State 2 stores the current language,
      // hands it to the choice call and starts the save. Any other value keeps waiting.
      if (r == 3) {
        title_set_state16(S::step, 0);
        guest_write16(title_draw_mode, 2);
      } else if (r == 2) {
        const u32 language = game_nid0(ctx, kNidLanguage);
        guest_write32(title_language, language);
        game_nid(ctx, kNidLanguageChoice, language);
        game_nid0(ctx, kNidSaveStart);
        title_set_state16(S::step, 3);
      }
      break;
    }
    case 3:
      if (game_nid0(ctx, kNidSaveDone) != 0) {
        // When the save is done, draw mode returns to 0 and screen 0, step 0, runs from the next
        // tick.
        guest_write16(title_draw_mode, 0);
        title_set_state16(S::screen, 0);
        title_set_state16(S::step, 0);
      }
      break;
    default: break;
  }
}

// --- the colour fade ---

// Each channel moves from start to end in `steps` steps; the last step writes
// the end colour exactly.
void title_step_colour_fade(SwapCtx* ctx) {
  // a0 is the fade record. Only a record with active == 1 advances; any other value is returned
  // unchanged and nothing is written.
  const u32 rec = swap_arg(ctx, 0);
  const u16 active = guest_read16(rec + F::active);
  if (active != 1) {
    swap_ret(ctx, active);
    return;
  }
  // The done count goes up before the colour is computed, so the first call already shows one step
  // of change.
  const u16 n = static_cast<u16>(guest_read16(rec + F::done) + 1);
  guest_write16(rec + F::done, n);
  const u32 steps = guest_read16(rec + F::steps), target = guest_read32(rec + F::colour_word);
  const u32 start = guest_read32(rec + F::start), end = guest_read32(rec + F::end);
  // A fade with zero steps jumps straight to the end colour and turns itself off.
  if (steps == 0) {
    guest_write32(target, end);
    guest_write16(rec + F::active, 0);
    swap_ret(ctx, 0);
    return;
  }
  // Each channel is left/steps of start plus n/steps of end, with each part truncated separately.
  // From channel 0x00 to 0xFF over 15 steps, call 5 gives 10*0/15 + 5*255/15 = 85.
  const u32 left = static_cast<u16>(steps - n);
  u32 colour = 0;
  for (u32 shift : {24u, 16u, 8u, 0u}) {
    const u32 from = (start >> shift) & 0xFFu, to = (end >> shift) & 0xFFu;
    const u32 channel = (left * from) / steps + (n * to) / steps;
    colour |= (channel & 0xFFu) << shift;
  }
  guest_write32(target, colour);
  // Returns 1 while steps remain. On the last step n equals steps, left is 0 and the end colour is
  // written exactly; the function then returns 0.
  if (n < steps) {
    swap_ret(ctx, 1);
    return;
  }
  guest_write32(rec + F::steps, 0);  // steps and steps done
  guest_write16(rec + F::active, 0);
  swap_ret(ctx, 0);
}
// Reports which guest bytes the fade step writes: 6 bytes from F::steps, and the 4-byte target
// colour word only when its address falls within 0x08800000 to 0x09FFFFFF.
void title_step_colour_fade_writes(SwapCtx* ctx, SwapRanges* ranges) {
  const u32 rec = swap_arg(ctx, 0);
  ranges->add(rec + F::steps, 6);
  const s32 target = static_cast<s32>(guest_read32(rec + F::colour_word));
  if (target >= 0x08800000 && target <= 0x09FFFFFF) ranges->add(static_cast<u32>(target), 4);
}

// --- the title screen (screen 5) ---

// The button press: a sound, the title animation's press loop and the picture
// dimmed while the menu comes up.
void title_press(SwapCtx* ctx) {
  // Slot 1 loads range 120 to 164. The tint then fades to kDimTitle over 15 steps, starting now.
  game_nid(ctx, kNidSound, kPressSound);
  game_rel(ctx, kSlotLoad, 1, 2, 120, 164);
  game_rel(ctx, kStartColourFade, F::addr, title_tint, kDimTitle, 15);
  game_rel(ctx, kActivateColourFade, F::addr);
}

// Step 2: waits for START or a confirm button while the picture is steady.
u16 title_wait_for_press(SwapCtx* ctx, u32 pressed) {
  // While a fade is running the step stays at 2 with the screen time held at 0, so the idle count
  // starts only once the picture is steady.
  if (game_rel(ctx, kStepColourFade, F::addr) != 0) {
    set_screen_time(0);
    return 2;
  }
  // A press stores next step 4 and moves to step 3. Step 3 waits for the dimming fade to end
  // before the menu list is built.
  if ((pressed & kStart) || (pressed & game_nid(ctx, kNidButtonMask, 0))) {
    title_press(ctx);
    title_set_state16(S::next_step, 4);
    return 3;
  }
  // After 990 idle ticks, the next screen depends on a flag: 32 when kTitleFadedStart is set, else
  // 3. The title then resets to step 0 and fades the menu music.
  if (screen_time() >= static_cast<s32>(kTitleIdleTicks)) {
    const u32 next = guest_read8(title_flags) & kTitleFadedStart ? 32 : 3;
    game_rel(ctx, kRequestScreen16, 1, next, 0);
    title_set_state16(S::step, 0);
    set_screen_time(0);
    game_nid(ctx, kNidMenuMusic, kMenuMusicFade);
    return 0;
  }
  return 2;
}

void title_screen(SwapCtx* ctx) {
  // Only the low 16 bits of the pressed buttons are used by this screen.
  const u32 pressed = pad_pressed(ctx) & 0xFFFFu;
  constexpr s32 kPressLoopFrame = 89;
  // When slot 0 reaches frame 89 its range becomes 90 to 129. This check runs every tick, whatever
  // the step.
  if (title_slot_query(ctx, 0) == kPressLoopFrame) game_rel(ctx, kSlotSetRange, 0, 2, 90, 129);
  u16 step = title_state16(S::step);
  switch (step) {
    case 1:
      // A title sound plays only when the language call answers zero or above as a signed value.
      // Step 2 still begins in the same tick through the fallthrough.
      if (static_cast<s32>(game_nid0(ctx, kNidLanguage)) >= 0) {
        const s32 pick = guest_rem(static_cast<s32>(game_nid0(ctx, kNidRandom)), kTitleSoundCount);
        const u32 id = kTitleSoundFirst + static_cast<u32>(pick);
        guest_write32(title_sound, id);
        game_nid(ctx, kNidSound, id);
      }
      title_set_state16(S::step, 2);
      [[fallthrough]];
    case 2:
      step = title_wait_for_press(ctx, pressed);
      title_set_state16(S::step, step);
      break;
    case 3:
      // The menu list is built only after the dimming fade has finished, and the step then moves
      // to the next_step stored by the press.
      if (game_rel(ctx, kStepColourFade, F::addr) == 0) {
        game_rel(ctx, kInitTitleList);
        step = title_state16(S::next_step);
        title_set_state16(S::step, step);
      }
      break;
    case 4: game_rel(ctx, kTitleMenuInput); break;
    case 5:
    case 6: game_rel(ctx, kLanguageFlow); break;
    case 7: game_rel(ctx, kTitleStep7); break;
    case 8: game_rel(ctx, kTitleStep8); break;
    case 11:
      // Step 11 requests screen 31 once. The raised substep stops the request from repeating.
      if (title_state16(S::substep) == 0) {
        game_rel(ctx, kRequestScreen16, 1, 31, 0);
        title_set_state16(S::substep, title_state16(S::substep) + 1);
      }
      break;
    default: break;
  }
  // Records the step this tick ran or moved to.
  title_set_state16(S::last_step, step);
}

// The title menu's third row: ends the program once the player confirms;
// otherwise the menu takes input again on the same row and nothing else changes.
void title_quit_row() {
  // When the player confirms, the program ends here. Otherwise the list is put back to take input
  // again.
  if (confirm_box(kQuitQuestion)) game_exit();
  // Clears the top two bits of the action byte and the result, and marks the list active, so the
  // next update reads the pad afresh on the same row.
  guest_write8(title_list + L::action, guest_read8(title_list + L::action) & 0x3F);
  guest_write8(title_list + L::state, kListActive);
  guest_write8(title_list + L::result, 0);
}

// The substep selects the input state. 0 and 1 take list input. 2 stops the title sound with 1000
// once and then does nothing. Higher values do nothing.
void title_menu_input(SwapCtx* ctx) {
  game_nid0(ctx, kNidLanguage);
  const u16 u = title_state16(S::substep);
  if (u == 2) {
    if (const u32 sound = guest_read32(title_sound)) {
      game_nid(ctx, kNidStopSound, sound, 1000);
      guest_write32(title_sound, 0);
    }
    return;
  }
  if (u > 1) return;
  // The return value is the chosen row, or -2 for a cancel. Other values leave everything as it
  // is.
  const s32 r = static_cast<s32>(game_rel(ctx, kListUpdate, title_list, 1));
  switch (r) {
    case 0:
      // Row 0 requests title screen 5. Rows 0 and 1 then set substep 2, which stops the title
      // sound on the next tick.
      game_rel(ctx, kRequestScreen16, 1, kTitleNoRequest, 5);
      title_set_state16(S::substep, 2);
      break;
    case 1:
      game_rel(ctx, kRequestScreen16, 1, 8, 0);
      title_set_state16(S::substep, 2);
      game_nid0(ctx, kNidSceneLeave);
      break;
    case 2: title_quit_row(); break;
    case 3:
      game_rel(ctx, kRequestScreen16, 1, 6, 0);
      // Row 3 moves substep from 0 to 1, which still takes input, or from 1 to 2.
      title_set_state16(S::substep, u + 1);
      break;
    case -2:  // cancelled: the picture brightens back and waits for START again
      game_rel(ctx, kStartColourFade, F::addr, title_tint, kWhite, 15);
      game_rel(ctx, kActivateColourFade, F::addr);
      set_screen_time(0);
      title_set_state16(S::step, 2);
      // Slot 1 goes back to range 0 to 119, and step 2 waits for START again once the brightening
      // fade ends.
      game_rel(ctx, kSlotSetRange, 1, 2, 0, 119);
      break;
    default: break;
  }
}

// Title steps 5 and 6: the data check, then the language's archives, then the
// opening menu (or back to the title when the data check says so).
void title_language_flow(SwapCtx* ctx) {
  // Substeps run in order. 0 to 2 wait for the heap with mode 4, 3 waits for the save state, 4
  // compares languages, 5 waits for title step 6, and 6 waits for the save before opening screen
  // 9. Substep 7 returns to the title screen.
  switch (title_state16(S::substep)) {
    case 0:
    case 1:
    case 2:
      // The current language is stored each waiting tick. Substep 4 compares the language then
      // current against this stored value.
      guest_write32(title_language, game_nid0(ctx, kNidLanguage));
      if (game_nid(ctx, kNidHeapReady, 4, guest_read32(title_heap)) != 0) title_set_state16(S::substep, 3);
      break;
    case 3: {
      const u32 r = game_nid0(ctx, kNidSaveBusy);
      if (r == 3) {
        title_set_state16(S::substep, 7);
      } else if (r == 2) {
        game_rel(ctx, kRewriteSettings);
        title_set_state16(S::substep, 4);
      }
      break;
    }
    case 4: {
      const u32 choice = game_nid0(ctx, kNidLanguage) & 0xFFu;
      guest_write8(title_language_choice, static_cast<u8>(choice));
      // If the language is unchanged, the save starts at once. If it changed, the menu archives
      // load first, and substep 5 waits for the title step to become 6 before the save starts.
      if (guest_read32(title_language) == choice) {
        game_nid0(ctx, kNidSaveStart);
        game_nid(ctx, kNidBusyLoads, 1);
        title_set_state16(S::substep, 6);
      } else {
        game_rel(ctx, kLoadMenuArchives, 1);
        game_nid(ctx, kNidBusyLoads, 1);
        title_set_state16(S::substep, 5);
      }
      break;
    }
    case 5:
      if (title_state16(S::step) == 6) {
        game_nid0(ctx, kNidSaveStart);
        title_set_state16(S::substep, 6);
      }
      break;
    case 6:
      if (game_nid0(ctx, kNidSaveDone) != 0) {
        game_nid(ctx, kNidBusyLoads, 0);
        game_rel(ctx, kSwitchScreen, 9);
      }
      break;
    case 7: game_rel(ctx, kSwitchScreen, kTitleScreen); break;
    default: break;
  }
  // Records the title step, not the substep.
  title_set_state16(S::last_step, title_state16(S::step));
}

// --- the opening menu (screen 9) ---

// The state every entry leaves: first substep, mode 0, a fresh screen time and
// the title tint white.
void list_screen_reset() {
  title_set_state16(S::substep, 0);
  title_set_state16(S::mode, 0);
  set_screen_time(0);
  // Both the tint word and the word after it are set white.
  guest_write32(title_tint, kWhite);
  guest_write32(title_tint + 4, kWhite);
}

// The sub list takes the cursor left for it.
void take_list_kind() {
  // Only the low byte of title_list_kind becomes the sub list's cursor. Zeroing it afterwards
  // makes it count for one entry only.
  guest_write8(title_sub_list + L::cursor, static_cast<u8>(guest_read32(title_list_kind)));
  guest_write32(title_list_kind, 0);
}

// Back from a screen the list was left for: the list as it was, then step 14.
void enter_list_returning(SwapCtx* ctx, u32 id) {
  game_rel(ctx, kFadeToBlack16, 0);
  // The cursor is list_choice minus 3; for example, list_choice 5 puts the cursor on row 2. Bit 0
  // of the list flags is set before the screen and steps are written.
  game_rel(ctx, kBuildTitleList, static_cast<u32>(guest_read_s16(S::addr + S::list_choice) - 3));
  guest_write8(S::addr + S::list_flags, guest_read8(S::addr + S::list_flags) | 1);
  title_set_state16(S::screen, id);
  title_set_state16(S::step, 13);
  title_set_state16(S::next_step, 14);
  list_screen_reset();
}

// Straight into sub list 5 or 6 (origin 5 or 6), the opening menu behind it.
void enter_list_with_sub_list(SwapCtx* ctx, u32 id, u32 origin, bool entered) {
  // Origin 5 puts the cursor on row 2 and origin 6 on row 3, the rows whose sub lists 5 and 6 this
  // builds.
  game_rel(ctx, kBuildTitleList, origin - 3);
  game_rel(ctx, origin == 6 ? kBuildSubList6 : kBuildSubList5);
  take_list_kind();
  if (!entered) game_rel(ctx, kFadeToBlack16, 0);
  title_set_state16(S::screen, id);
  // An entry already made starts directly at the sub list's step. Otherwise the screen fades
  // first, at step 15, with the sub list's step stored as next.
  if (entered) {
    title_set_state16(S::step, origin);
  } else {
    title_set_state16(S::step, 15);
    title_set_state16(S::next_step, origin);
  }
  list_screen_reset();
}

// a0 is the screen id, a1 the origin (sign-extended from 16 bits), and a2 nonzero when the screen
// is already entered. A return reported by kNidListReturn takes priority over the origin unless
// the screen is already entered.
void title_enter_list_screen(SwapCtx* ctx) {
  const u32 id = swap_arg(ctx, 0), entered_flag = swap_arg(ctx, 2);
  const s32 origin = static_cast<int16_t>(swap_arg(ctx, 1));
  const bool entered = entered_flag != 0;
  if (!entered && game_nid0(ctx, kNidListReturn) != 0) {
    title_set_state16(S::list_choice, static_cast<u32>(origin));
    title_set_state16(S::next_step, 14);
    enter_list_returning(ctx, id);
  } else if (origin == 5 || origin == 6) {
    enter_list_with_sub_list(ctx, id, static_cast<u32>(origin), entered);
  } else if (origin == 14) {
    enter_list_returning(ctx, id);
  } else {
    // Other origins place the cursor at origin minus 3, or at 0 for origin 0; origin 9, for
    // example, gives row 6.
    const u32 cursor = origin == 0 ? 0 : static_cast<u32>(origin - 3);
    if (entered) {
      title_set_state16(S::step, 1);
      title_set_state16(S::next_step, kTitleNoRequest);
    } else {
      game_rel(ctx, kFadeToBlack16, 0);
      title_set_state16(S::screen, id);
      title_set_state16(S::step, 0);
      title_set_state16(S::next_step, kTitleNextValue);
    }
    list_screen_reset();
    game_rel(ctx, kBuildTitleList, cursor);
  }
  // Slots 5 and 6 and the menu sounds load only on a fresh entry, after any of the branches above.
  if (!entered) {
    game_rel(ctx, kSlotLoad, 5, 2, 0, 480);
    game_rel(ctx, kSlotLoad, 6, 2, 0, 480);
    game_nid(ctx, kNidMenuSounds, 5);
  }
}

// Row 4 is the network's: only for a test setup that asks for it. Any value,
// even an empty one, counts.
bool network_row_enabled() { return getenv(kNetworkSwitch) != nullptr; }

// Row indices in the opening menu whose items may be disabled.
constexpr u32 kRowCards = 1, kRowNetwork = 4, kRowSaveData = 8;

void title_build_title_list(SwapCtx* ctx) {
  // Only the low byte of a0 is used as the starting cursor.
  const u8 cursor = static_cast<u8>(swap_arg(ctx, 0));
  title_set_state16(S::substep, 0);
  set_screen_time(0);
  title_init_list(ctx, title_list);
  guest_write8(title_list + L::colour, 1);
  guest_write8(title_list + L::zero, 0);
  guest_write8(title_list + L::count, 9);
  // Row 1 is disabled when no card is owned and row 8 when save flag 8 is clear. Row 4 is disabled
  // unless the network switch is set.
  if (game_rel(ctx, kAnyCardOwned) == 0) guest_write8(title_list + L::item_flags + kRowCards, kItemDisabled);
  if (game_rel(ctx, kSaveFlag8) == 0) guest_write8(title_list + L::item_flags + kRowSaveData, kItemDisabled);
  if (!network_row_enabled()) guest_write8(title_list + L::item_flags + kRowNetwork, kItemDisabled);
  s32 x = 140, y = 50, width = 200;
  // When the language call answers 0, the list has one item fewer and sits narrower and lower, at
  // x 160, y 61 and width 160.
  if (game_nid0(ctx, kNidLanguage) == 0) {
    guest_write8(title_list + L::count, 8);
    x = 160, y = 61, width = 160;
  }
  guest_write16(title_list + L::pitch, 26);
  // The list widens by 28 and moves 14 left, so its centre stays put: 140 + 200/2 and 126 + 228/2
  // are both 240.
  if (modern_menus()) {
    x -= 14;
    width += 28;
  }
  guest_write16(title_list + L::x, static_cast<u16>(x));
  guest_write16(title_list + L::y, static_cast<u16>(y));
  guest_write16(title_list + L::width, static_cast<u16>(width));
  // The count is lowered by one after the sizing, 9 to 8 or 8 to 7, before the list is reset.
  guest_write8(title_list + L::count, guest_read8(title_list + L::count) - 1);
  game_rel(ctx, kResetList, title_list, 4, 1);
  guest_write8(title_list + L::cursor, cursor);
  guest_write32(title_list + L::row_function, swap_mod(ctx, kTitleDrawListLabel));
  game_rel(ctx, kListUpdate, title_list, 1);
  // The answer is the result of loading slot 13, whose progress the opening menu's input waits on.
  swap_ret(ctx, game_rel(ctx, kSlotLoad, 13, 2, 0, 16));
}

// Screens the opening menu's rows request (0: the row opens a sub list).
constexpr u32 kRowScreens[9] = {0, 12, 0, 0, 14, 17, 17, 19, 13};
// Rows 5 and 6 both request screen 17. The graphics row additionally resets the graphics page
// state to page 1, row 0, cursor 0.
constexpr u32 kRowOptions = 5, kRowGraphics = 6;

void title_opening_menu_input(SwapCtx* ctx) {
  // The list colours are set every tick, before any early return.
  guest_write32(title_list + L::row_colour, kWhite);
  guest_write32(title_list + L::text_colour, kWhite);
  guest_write32(title_list + L::cursor_text_colour, kBlack);
  const s32 progress = static_cast<s32>(game_rel(ctx, kSlot13Progress));
  // Input is taken only while slot 13's progress is 2 or less and no row has been chosen yet.
  if (progress > 2 || title_state16(S::substep) != 0) return;
  const s32 r = static_cast<s32>(game_rel(ctx, kListUpdate, title_list, progress != 0 ? 1 : 0));
  // Rows 0, 2 and 3 open sub lists 3, 5 and 6 without leaving the screen or raising the substep.
  if (r == 0 || r == 2 || r == 3) {
    game_rel(ctx, r == 0 ? kBuildSubList3 : r == 2 ? kBuildSubList5 : kBuildSubList6);
    return;
  }
  if (r >= 1 && r <= 8) {
    if (r == static_cast<s32>(kRowOptions)) title_graphics_page = 0;
    if (r == static_cast<s32>(kRowGraphics)) {
      title_graphics_row = 0;
      title_graphics_page = 1;
      title_graphics_cursor = 0;
    }
    if (r == static_cast<s32>(kRowSaveData)) game_nid(ctx, kNidMenuMusic, kMenuMusicFade);
    // Rows 1 to 8 request their screen from kRowScreens. Row 4's screen 14 is sent back to screen
    // 9 with a sound by title_switch_screen.
    game_rel(ctx, kRequestScreen16, 1, kRowScreens[r], 0);
    title_set_state16(S::substep, title_state16(S::substep) + 1);
    return;
  }
  if (r == -2) {  // cancelled: back to the title
    // Action 0x80 is set before the title screen is requested, and the raised substep stops
    // further input.
    guest_write8(title_list + L::action, 0x80);
    game_nid(ctx, kNidMenuMusic, kMenuMusicFade);
    game_rel(ctx, kRequestScreen16, 1, kTitleScreen, 0);
    set_screen_time(0);
    title_set_state16(S::substep, title_state16(S::substep) + 1);
  }
}

// --- aligned text ---

enum TextAlign : u32 { kAlignLeft, kAlignCentre, kAlignBoxed, kAlignBoxedCentre, kAlignRect };

// Draws with a cursor and returns the next one. The arguments are the cursor, x, y, box width,
// height, text and mode.
void title_draw_aligned_text(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), x = swap_arg(ctx, 1), y = swap_arg(ctx, 2), box = swap_arg(ctx, 3),
            height = swap_arg(ctx, 4), text = swap_arg(ctx, 5), mode = swap_arg(ctx, 6);
  const s32 w = static_cast<s32>(box);
  // The text width is shifted right by 6, arithmetically; 640 gives 10.
  const s32 tw = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, text)), 6);
  // Centring truncates toward zero: a text 3 pixels too wide moves 1 left.
  const u32 centred = x + static_cast<u32>(guest_sub(w, tw) / 2);
  // Left and rect modes use the box width as given. Centre uses the text's own width. Unknown
  // modes draw nothing and return the cursor unchanged.
  switch (mode) {
    case kAlignLeft: game_rel(ctx, kDrawTextLine, cursor, x, y, box, text); break;
    case kAlignCentre: game_rel(ctx, kDrawTextLine, cursor, centred, y, tw, text); break;
    case kAlignBoxed:
    case kAlignBoxedCentre: {
      // Boxed-centre centres only text narrower than the box. Wider text is drawn at x with the
      // full box width, as in plain boxed mode.
      const bool narrower = mode == kAlignBoxedCentre && tw < w;
      const u32 bx = narrower ? centred : x, bw = narrower ? static_cast<u32>(tw) : box;
      const u32 c = game_rel(ctx, kDrawBoxedText, cursor, bx, y, bw, text);
      // The rectangle is drawn after the boxed text, starting from the cursor the text left.
      game_rel(ctx, kDrawRect, c, bx, y, bw, height, text);
      break;
    }
    case kAlignRect: game_rel(ctx, kDrawRect, cursor, x, y, box, height, text); break;
    default: swap_ret(ctx, cursor); break;
  }
}

// Each handler is registered at a module offset. kTick, kSwitchScreen, kStepColourFade,
// kBuildTitleList, kTitleMenuInput and kLanguageFlow are the same offsets this file's game_rel
// calls use.
void swaps_init_title_j() {
  title_register("libtitle.Main", 0x34, title_main);
  title_register("libtitle.Tick", kTick, title_tick);
  title_register("libtitle.SwitchScreen", kSwitchScreen, title_switch_screen);
  title_register("libtitle.LogoSequence", 0x3394, title_logo_sequence);
  title_register("libtitle.LanguageStep", 0xB6F0, title_language_step);
  // The colour fade also registers title_step_colour_fade_writes, which reports the guest memory
  // the step writes.
  title_register("libtitle.StepColourFade", kStepColourFade, title_step_colour_fade, 0,
                 title_step_colour_fade_writes);
  title_register("libtitle.EnterListScreen", 0x358, title_enter_list_screen);
  title_register("libtitle.BuildTitleList", kBuildTitleList, title_build_title_list);
  title_register("libtitle.OpeningMenuInput", 0x934, title_opening_menu_input);
  title_register("libtitle.DrawAlignedText", 0x6E40, title_draw_aligned_text);
  title_register("libtitle.TitleScreen", 0x7190, title_screen);
  title_register("libtitle.TitleMenuInput", kTitleMenuInput, title_menu_input);
  title_register("libtitle.LanguageFlow", kLanguageFlow, title_language_flow);
}
// Runs the registration at program start.
HM_STARTUP(swaps_init_title_j);

}  // namespace

// --- the PC-style frame for the boot module's windows ---

bool title_draw_modern_window_frame(SwapCtx* ctx, u32 list_word, float left, float top, float right, float bottom,
                                    int alpha, int style) {
  // Draws only when modern menus are on, the title module's context is found, and the title is on
  // screen 9 or 12. The false returns draw nothing.
  if (!modern_menus()) return false;
  SwapCtx title{};
  if (!swap_ctx_for_module(kTitleModule, ctx->cpu, &title)) return false;
  const s32 screen = guest_read_s16(S::addr + S::screen);
  if (screen != 9 && screen != 12) return false;
  // Edges are rounded with saturation. Width and height are the right and bottom edges minus the
  // left and top.
  const s32 x = title_round_saturated(left), y = title_round_saturated(top);
  const s32 width = guest_sub(title_round_saturated(right), x), height = guest_sub(title_round_saturated(bottom), y);
  // The alpha goes in the top byte over white; for example, alpha 0x80 gives 0x80FFFFFF.
  const u32 colour = (static_cast<u32>(alpha) << 24) + 0x00FFFFFFu;
  const TitleFrameTint& tint = style ? kTitleTextWindowTint : kTitleItemTint;
  // The frame is drawn in the title module's context, starting from the cursor stored at
  // list_word, and the new cursor is written back there.
  guest_write32(list_word, title_draw_window_frame(&title, guest_read32(list_word), colour, x, y, width, height, tint));
  return true;
}

// The boot module's windows take the title module's frame from here.
static void title_offer_boot_frame() { boot_modern_frame = title_draw_modern_window_frame; }
// Installs the hook at program start.
HM_STARTUP(title_offer_boot_frame);
