// Small overlays of the field screen, each a state word with an update and a
// draw step: the dialog (a message, then a choice list), the panel, the
// banner (a centred title and a second line, fading out) and the full-screen
// fade with its picture; beside them the ambient sound whose volume follows
// the player's distance to a point on map 29.
#include <algorithm>

#include "swaps/field/field_quads.h"

namespace {

// Runs the field overlays; each keeps its own record and has an update and a draw handler. The
// dialog waits for the module's message to finish, then ends or hands over to a choice list whose
// poll yields the chosen row. Panel, banner and fade step by their state words; banner and fade
// count frames and reset themselves, and the Done queries report rest. Drawing takes a layer
// cursor, threads it through each draw call, then hands it back. The ambient sound sets its volume
// from distance.
constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidListPoll = 0x39ADDA9F;
constexpr u32 kNidListClose = 0xE1139F1A, kNidPanelValue = 0x3765ED01, kNidPanelSprites = 0x1CC5878C;
constexpr u32 kNidTextStyle = 0xC9D9E989, kNidTextSize = 0x942B03D0, kNidTextFlag = 0xC792FA38;
constexpr u32 kNidTextWidth = 0x66F8E113, kNidJapanese = 0x31454993, kNidSystemText = 0xE58C0FDC;
constexpr u32 kNidDisable = 0x4175E3DB, kNidSquareRoot = 0x8D0CE141, kNidSoundVolume = 0xBF62545B;

// The module's own functions.
constexpr u32 kMessageDone = 0x130A8, kShowList = 0x1319C, kMessageOpen = 0x1320C, kChoiceShown = 0x131BC;
constexpr u32 kMessageStep = 0x141A4, kDrawMessage = 0x13FE4, kDrawList = 0x13FEC;
// Indexed by panel state; entry 0 is never read, since panel_step dispatches only states 1 and 2.
constexpr u32 kPanelStep[] = {0, 0x22F70, 0x230F4}, kPanelDraw[] = {0, 0x22FB0, 0x234CC};
constexpr u32 kBlendColour = 0x91B8, kDrawTitle = 0x244BC, kDrawFadeQuad = 0x1503C, kFadeStep = 0x273CC;
constexpr u32 kFadeFinished = 0x87D4, kPlayerPosition = 0x7198, kSystemSprite = 0x8150, kPoolHandle = 0x7F64;

struct Dialog {
  // list is the embedded object given to the poll and close calls; chosen_row keeps the row they
  // yield.
  static constexpr u32 shown = 0x00, list_open = 0x04, state = 0x08, has_list = 0x0C, handed_over = 0x10,
                       choice = 0x14, list = 0x1C, chosen_row = 0x150;
};
enum : u32 { kDialogIdle = 0, kDialogMessage = 1, kDialogList = 2 };

struct Panel {
  static constexpr u32 may_close = 0x04, state = 0x10C, value = 0x110, sprites = 0x170, sprites_size = 36;
};
struct Banner {
  // title is inline text drawn by address; second_line is a system-text index, 0xFFFFFFFF for
  // none.
  static constexpr u32 state = 0x00, shade = 0x04, text_a = 0x08, text_b = 0x0C, counter = 0x10, title = 0x14,
                       second_line = 0x94;
};
struct Fade {
  static constexpr u32 shown = 0x00, state = 0x04, sprite = 0x08, counter = 0x0C, colour = 0x10, plain = 0x14;
};
// kFadeIn is the resting state after fading in: update leaves it, draw keeps drawing it.
enum : u32 { kFadeOff = 0, kFadingIn = 1, kFadeIn = 2, kFadingOut = 3 };
// The banner moves on once its counter passes 29, so each phase lasts 31 updates, counter 0 to 30.
constexpr u32 kFadeFrames = 15, kBannerSteps = 29;

template <class Record>
u32 word(const SwapCtx* ctx, u32 field) {
  return guest_read32(field_addr<Record>(ctx, field));
}
template <class Record>
void set(const SwapCtx* ctx, u32 field, u32 v) {
  guest_write32(field_addr<Record>(ctx, field), v);
}

// --- dialog ---

void end_dialog(const SwapCtx* ctx) {
  set<FieldDialog>(ctx, Dialog::shown, 0);
  set<FieldDialog>(ctx, Dialog::state, kDialogIdle);
}

// The message stage: the choice while the module shows one, then the message's own step.
void message_step(SwapCtx* ctx) {
  // The choice stored each step is -1 unless the module reports one shown.
  const u32 choice = game_rel(ctx, kChoiceShown) ? word<FieldDialog>(ctx, Dialog::choice) : 0xFFFFFFFFu;
  guest_write32(field_addr<FieldState>(ctx, FieldState::dialog_choice), choice);
  if (!game_rel(ctx, kMessageOpen)) game_rel(ctx, kMessageStep);
}

void update_message(SwapCtx* ctx) {
  // A finished message ends the dialog, or opens the list once and marks the hand-over. After
  // hand-over the dialog ends when kMessageOpen returns zero. Otherwise message_step writes only
  // the choice, since that check, nonzero again, skips the step.
  if (!word<FieldDialog>(ctx, Dialog::handed_over)) {
    if (game_rel(ctx, kMessageDone)) {
      if (!word<FieldDialog>(ctx, Dialog::has_list)) return end_dialog(ctx);
      game_rel(ctx, kShowList);
      set<FieldDialog>(ctx, Dialog::handed_over, 1);
      return;
    }
    if (!word<FieldDialog>(ctx, Dialog::handed_over)) return message_step(ctx);
  }
  if (!game_rel(ctx, kMessageOpen)) return end_dialog(ctx);
  message_step(ctx);
}

void field_update_dialog(SwapCtx* ctx) {
  const u32 state = word<FieldDialog>(ctx, Dialog::state);
  if (state == kDialogList) {
    const u32 list = field_addr<FieldDialog>(ctx, Dialog::list);
    const u32 row = game_nid(ctx, kNidListPoll, list);
    if (row == 0xFFFFFFFFu) return;  // still open
    // A chosen row closes the list, returns the dialog to idle and lands in chosen_row.
    game_nid(ctx, kNidListClose, list);
    set<FieldDialog>(ctx, Dialog::list_open, 0);
    set<FieldDialog>(ctx, Dialog::state, kDialogIdle);
    set<FieldDialog>(ctx, Dialog::chosen_row, row);
  } else if (state == kDialogMessage) {
    update_message(ctx);
  }
}

void field_draw_dialog(SwapCtx* ctx) {
  // Layer 3 is taken and handed back even when idle.
  u32 c = game_nid(ctx, kNidLayerCursor, 3);
  const u32 state = word<FieldDialog>(ctx, Dialog::state);
  if (state == kDialogList) c = game_rel(ctx, kDrawList, c);
  if (state == kDialogMessage) c = game_rel(ctx, kDrawMessage, c);
  game_nid(ctx, kNidLayerDone, c);
}

// --- panel ---

template <const u32 (&Steps)[3]>
void panel_step(SwapCtx* ctx) {
  // Other states do nothing.
  const u32 state = word<FieldPanel>(ctx, Panel::state);
  if (state == 1 || state == 2) game_rel(ctx, Steps[state]);
}
void field_update_panel(SwapCtx* ctx) { panel_step<kPanelStep>(ctx); }
void field_draw_panel(SwapCtx* ctx) { panel_step<kPanelDraw>(ctx); }

// The set handed to the panel: system sprites 10, 11, 15, 16, 17 and the pool.
void field_prepare_panel(SwapCtx* ctx) {
  set<FieldPanel>(ctx, Panel::value, game_nid(ctx, kNidPanelValue, game_rel(ctx, kSystemSprite, 9)));
  const u32 set_at = field_addr<FieldPanel>(ctx, Panel::sprites);
  guest_zero(set_at, Panel::sprites_size);
  struct Slot {
    u32 at, sprite;
  };
  // Slots 0x08, 0x18 and 0x20 stay zero from the clear.
  constexpr Slot kSlots[] = {{0x00, 10}, {0x04, 11}, {0x0C, 15}, {0x10, 16}, {0x14, 17}};
  for (const Slot& s : kSlots) guest_write32(set_at + s.at, game_rel(ctx, kSystemSprite, s.sprite));
  guest_write32(set_at + 0x1C, game_rel(ctx, kPoolHandle, 0));
  game_nid(ctx, kNidPanelSprites, set_at);
}

void field_panel_done(SwapCtx* ctx) {
  // Outside state 2 the panel counts as done. In state 2 it reports 0 until may_close is set, and
  // the call that reports done resets the state to 0.
  if (word<FieldPanel>(ctx, Panel::state) != 2) return swap_ret(ctx, 1);
  if (!word<FieldPanel>(ctx, Panel::may_close)) return swap_ret(ctx, 0);
  set<FieldPanel>(ctx, Panel::state, 0);
  swap_ret(ctx, 1);
}

// --- banner ---

u32 blend(SwapCtx* ctx, float x, u32 from, u32 to) {
  game_fargs(ctx, {x});
  return game_rel(ctx, kBlendColour, from, to);
}

void field_update_banner(SwapCtx* ctx) {
  // State 1 only counts; state 2 fades on the same counter, and each switch resets it.
  const u32 state = word<FieldBanner>(ctx, Banner::state), counter = word<FieldBanner>(ctx, Banner::counter);
  if (state == 1) {
    if (counter > kBannerSteps) {
      set<FieldBanner>(ctx, Banner::state, 2);
      set<FieldBanner>(ctx, Banner::counter, 0);
    } else {
      set<FieldBanner>(ctx, Banner::counter, counter + 1);
    }
  } else if (state == 2) {
    if (counter > kBannerSteps) {
      set<FieldBanner>(ctx, Banner::counter, 0);
      set<FieldBanner>(ctx, Banner::state, 0);
      return;
    }
    // x runs 0 to 29/30; at counter 30 the banner stops without a last blend. text_b keeps its low
    // three bytes while its top byte goes from FF to 00.
    const float x = static_cast<float>(counter) / 30.0f;
    set<FieldBanner>(ctx, Banner::counter, counter + 1);
    set<FieldBanner>(ctx, Banner::shade, blend(ctx, x, 0xFF000000u, 0));
    set<FieldBanner>(ctx, Banner::text_a, blend(ctx, x, 0xFF000000u, 0));
    set<FieldBanner>(ctx, Banner::text_b, blend(ctx, x, 0xFFFFFFFFu, 0x00FFFFFFu));
  }
}

// A text centred on x = 240 by its own width (1/64 pixel).
u32 centred_text(SwapCtx* ctx, u32 c, u32 text, u32 size, u32 y) {
  const s32 w = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, text)), 6);
  // A width of 6400 is 100 pixels, giving x = 240 − 50 = 190.
  const s32 x = field_float_to_int(240.0f - static_cast<float>(w) * 0.5f);
  return game_rel(ctx, kDrawTitle, c, text, size, x, y, word<FieldBanner>(ctx, Banner::text_b),
                  word<FieldBanner>(ctx, Banner::text_a));
}

void field_draw_banner(SwapCtx* ctx) {
  if (word<FieldBanner>(ctx, Banner::state) == 0) return;
  // The shade has its own layer-4 pass, closed before the text pass opens another.
  const u32 shade = game_rel(ctx, kDrawFadeQuad, game_nid(ctx, kNidLayerCursor, 4), 0, word<FieldBanner>(ctx, Banner::shade));
  game_nid(ctx, kNidLayerDone, shade);
  u32 c = game_nid(ctx, kNidLayerCursor, 4);
  game_nid(ctx, kNidTextStyle, 0);
  game_nid(ctx, kNidTextSize, 22, 22);
  game_nid(ctx, kNidTextFlag, 0);
  // The title is drawn at size 22 and y 110. The second line follows at size 15 and y 150, only
  // when set.
  c = centred_text(ctx, c, field_addr<FieldBanner>(ctx, Banner::title), 22, 110);
  game_nid(ctx, kNidTextSize, 15, 15);
  game_nid(ctx, kNidTextFlag, game_nid(ctx, kNidJapanese) == 0 ? 1 : 0);
  const u32 second = word<FieldBanner>(ctx, Banner::second_line);
  if (second != 0xFFFFFFFFu) {
    const u32 archive = game_rel(ctx, kSystemSprite, 7);
    c = centred_text(ctx, c, game_nid(ctx, kNidSystemText, archive, second), 15, 150);
  }
  game_nid(ctx, kNidLayerDone, c);
}

void field_banner_done(SwapCtx* ctx) { swap_ret(ctx, word<FieldBanner>(ctx, Banner::state) == 0 ? 1 : 0); }

// --- screen fade ---

void field_update_screen_fade(SwapCtx* ctx) {
  const u32 state = word<FieldScreenFade>(ctx, Fade::state);
  if (state != kFadingOut && state != kFadingIn) return;
  const u32 counter = word<FieldScreenFade>(ctx, Fade::counter) + 1;
  set<FieldScreenFade>(ctx, Fade::counter, counter);
  // The counter rises before the step, so from 0 the fifteenth update ends the fade.
  game_rel(ctx, kFadeStep, state == kFadingIn ? 1 : 0);
  if (counter < kFadeFrames) return;
  // Fading out ends in kFadeOff and calls kFadeFinished unless plain. Fading in ends in kFadeIn
  // with the counter at 0.
  if (state == kFadingOut) {
    if (!word<FieldScreenFade>(ctx, Fade::plain)) game_rel(ctx, kFadeFinished);
    set<FieldScreenFade>(ctx, Fade::shown, 0);
    set<FieldScreenFade>(ctx, Fade::state, kFadeOff);
  } else {
    set<FieldScreenFade>(ctx, Fade::counter, 0);
    set<FieldScreenFade>(ctx, Fade::shown, 0);
    set<FieldScreenFade>(ctx, Fade::state, kFadeIn);
  }
}

void field_draw_screen_fade(SwapCtx* ctx) {
  if (word<FieldScreenFade>(ctx, Fade::state) == kFadeOff) return;
  u32 c = game_nid(ctx, kNidLayerCursor, 3);
  const u32 colour = word<FieldScreenFade>(ctx, Fade::colour);
  // A plain fade draws a quad of the colour's top byte alone; otherwise the picture gets the
  // colour and sprite.
  if (word<FieldScreenFade>(ctx, Fade::plain)) {
    c = game_rel(ctx, kDrawFadeQuad, c, 0, colour & 0xFF000000u);
  } else {
    c = field_screen_picture(ctx, c, colour, word<FieldScreenFade>(ctx, Fade::sprite));
    c = game_nid(ctx, kNidDisable, c, 2);
  }
  game_nid(ctx, kNidLayerDone, c);
}

// --- ambient sound ---

constexpr s32 kAmbientMap = 29;
constexpr float kAmbientX = 15.75f, kAmbientZ = 9.75f, kAmbientReach = 18.0f, kAmbientScale = 7.0555553f;
constexpr u32 kAmbientSound = 25171;

// Full volume (127) at the point, none from 18 units away.
s32 ambient_volume(float distance) {
  // 127 / 18 per unit: distance 9 gives 63.5 before conversion.
  return std::clamp(field_float_to_int((kAmbientReach - distance) * kAmbientScale), 0, 127);
}

void field_play_ambient(SwapCtx* ctx) {
  // Three position floats fill the zeroed 12 bytes, fetched before the map check; only x (offset
  // 0) and z (offset 8) are used.
  GuestScratch block(ctx, 32);
  guest_zero(block.addr, 12);
  game_rel(ctx, kPlayerPosition, block.addr);
  if (guest_read_s32(field_addr<FieldMapScene>(ctx, FieldMapScene::map_id)) != kAmbientMap) return;
  const float dx = guest_read_float(block.addr) - kAmbientX, dz = guest_read_float(block.addr + 8) - kAmbientZ;
  game_fargs(ctx, {dx * dx + dz * dz});
  game_nid(ctx, kNidSquareRoot);
  game_nid(ctx, kNidSoundVolume, kAmbientSound, static_cast<u32>(ambient_volume(game_f0(ctx))));
}

void swaps_init_field_r() {
  field_register("libfield.UpdateDialog", 0x13AAC, field_update_dialog);
  field_register("libfield.DrawDialog", 0x13BF8, field_draw_dialog);
  field_register("libfield.UpdatePanel", 0x22B50, field_update_panel);
  field_register("libfield.DrawPanel", 0x22BA4, field_draw_panel);
  field_register("libfield.PreparePanel", 0x22BF8, field_prepare_panel);
  field_register("libfield.PanelDone", 0x22F34, field_panel_done);
  field_register("libfield.UpdateBanner", 0x24140, field_update_banner);
  field_register("libfield.DrawBanner", 0x24248, field_draw_banner);
  field_register("libfield.BannerDone", 0x244A8, field_banner_done);
  field_register("libfield.UpdateScreenFade", 0x2707C, field_update_screen_fade);
  field_register("libfield.DrawScreenFade", 0x27148, field_draw_screen_fade);
  field_register("libfield.PlayAmbient", 0x27C04, field_play_ambient);
}
HM_STARTUP(swaps_init_field_r);

}  // namespace
