// The field's flow: the per-frame state machine of what the player's actions
// open (menus, the message window, panels, selection screens), how an action
// ended (exit code and walker), the per-frame updates around it (player,
// follower, badge, HUD, panel), the drawing of the flow's screens, and the
// field's entry arguments with the system sprites they request.
//
// The game's functions of the states get the addresses of `state` and
// `exit_code` and may change both, so every flow word is read from guest
// memory where it is used, never kept across a call.
#include "swaps/field/field_data.h"

namespace {

// The layer cursor call opens a layer and returns a cursor; each drawing here threads that cursor
// through its draw calls and hands the last value to the layer done call.
constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidSystemText = 0xE58C0FDC;
constexpr u32 kNidPadRecord = 0xF5E3080C, kNidDrawList = 0xEF9B5D06;
constexpr u32 kNidWalkerBadge = 0x1EDFA6C8, kNidWalkerBadgeValue = 0xF8E2482B, kNidWalkerBadgeIcon = 0x4F570B2C;
// Menu screens and the dim rectangle are drawn on layer 3, the keys help on layer 4.
constexpr u32 kLayerMenu = 3, kLayerPad = 4;
constexpr u32 kSystemMessages = 5;  // the system sprite index of the message archive
constexpr u32 kPadShowKeys = 0x200;

// The module's own functions named in this file.
constexpr u32 kHeapHandle = 0x7F10, kRequestResource = 0x7F70, kSystemSprite = 0x8150, kWalkerAt = 0x66EC;
// kUpdateFlowB, kOnSystemSprites and kDrawMenuLists are the offsets this file registers its own
// handlers under, so calls to them land in field_update_flow_b, field_on_system_sprites and
// field_draw_menu_lists.
constexpr u32 kPlayerArrived = 0x713C, kFollowerArrived = 0x187E8, kUpdateFlowB = 0xD81C;
constexpr u32 kSetDpTexture = 0x144D4, kSetMessageSprite = 0x130B4, kPreparePanel = 0x22BF8;
constexpr u32 kOpenScreen = 0x1B61C, kStartMessage = 0x13104, kDrawFadeQuad = 0x1503C, kDimDone = 0x1BBD0;
constexpr u32 kOnSystemSprites = 0xDB1C, kDrawMenuLists = 0xE080;

// FieldFlow's fields.
struct Flow {
  // callback_args holds two triples of words: the first at +0 for state 13, the second at +12 for
  // state 15. choice_args and selection are pairs of words.
  static constexpr u32 arguments_pending = 0x00, wait_player = 0x04, wait_follower = 0x08, active = 0x0C,
                       hud_wait1 = 0x10, hud_wait2 = 0x14, choice_pending = 0x18, wait_panel = 0x1C,
                       exit_code = 0x20, exit_walker = 0x24, sub_result = 0x28, selection = 0x2C,
                       choice_args = 0x38, choice = 0x40, resource = 0x44, state = 0x88, facing_walker = 0x8C,
                       callback_args = 0x90, dim = 0xA8, menu_mask = 0xB4;
};
struct MenuState {
  static constexpr u32 kind = 0x00, first_list = 0x04, second_list = 0x154;
};

// The player object's address within the module image, passed to game code as the player.
constexpr u32 kPlayerObject = FieldPlayer::offset + FieldPlayer::object;
// facing_walker holds -1 when no walker is addressed.
constexpr s32 kNoWalker = -1;
// Walkers whose badge is always drawn bare, with no values.
constexpr u32 kPlainWalkers[] = {20, 23, 29, 34, 39, 143, 144, 145, 146, 147, 148, 149, 150, 151};

u32 flow_addr(const SwapCtx* ctx, u32 field) { return field_addr<FieldFlow>(ctx, field); }
u32 flow(const SwapCtx* ctx, u32 field) { return guest_read32(flow_addr(ctx, field)); }
s32 flow_s(const SwapCtx* ctx, u32 field) { return static_cast<s32>(flow(ctx, field)); }
void set_flow(const SwapCtx* ctx, u32 field, u32 v) { guest_write32(flow_addr(ctx, field), v); }
void set_state(const SwapCtx* ctx, u32 state) { set_flow(ctx, Flow::state, state); }
void set_exit(const SwapCtx* ctx, u32 code) { set_flow(ctx, Flow::exit_code, code); }

// Both bounds are inclusive.
bool between(s32 v, s32 lo, s32 hi) { return v >= lo && v <= hi; }
// Exit codes 2 to 5 are the actions with a walker addressed.
bool walker_exit(const SwapCtx* ctx) { return between(flow_s(ctx, Flow::exit_code), 2, 5); }

// The guest address of system message t.
u32 field_system_entry(SwapCtx* ctx, u32 t) {
  // The message archive is system sprite 5; the text call looks up entry t in it.
  const u32 archive = game_rel(ctx, kSystemSprite, kSystemMessages);
  return game_nid(ctx, kNidSystemText, archive, t);
}

// A full-screen rectangle, black at half opacity, over everything.
void field_draw_dim(SwapCtx* ctx) {
  const u32 cursor = game_nid(ctx, kNidLayerCursor, kLayerMenu);
  game_nid(ctx, kNidLayerDone, game_rel(ctx, kDrawFadeQuad, cursor, 0xFFFF, 0x80000000u));
  game_rel(ctx, kDimDone);
}

// arguments_pending stays 1 until field_on_system_sprites runs with a non-null record. The
// resource request is given that handler's address as its callback, and its result is returned to
// the caller.
void field_accept_arguments(SwapCtx* ctx) {
  const u32 record = swap_arg(ctx, 0);
  set_flow(ctx, Flow::arguments_pending, 1);
  guest_copy(field_addr<FieldArguments>(ctx), record, FieldArguments::size);
  guest_copy(field_addr<field_argument_extra>(ctx), record + FieldArguments::extra, FieldArguments::extra_size);
  swap_ret(ctx, game_rel(ctx, kRequestResource, 0, swap_mod(ctx, kOnSystemSprites)));
}

// The loaded resource's first word is its handle; the screen opens at once when asked to.
void open_screen(SwapCtx* ctx, u32 resource, u32 at_once) {
  const u32 heap = game_rel(ctx, kHeapHandle);
  game_rel(ctx, kOpenScreen, heap, field_read_through(resource, 0), at_once);
}

// The record is stored even when null; a null record then returns early, leaving arguments_pending
// at 1 and dim unchanged.
void field_on_system_sprites(SwapCtx* ctx) {
  const u32 record = swap_arg(ctx, 0);
  set_flow(ctx, Flow::resource, record);
  if (!record) return;
  const u32 message_sprite = game_rel(ctx, kSystemSprite, 0);
  const u32 dp_sprite = game_rel(ctx, kSystemSprite, 2);
  game_rel(ctx, kSetDpTexture, dp_sprite);
  game_rel(ctx, kSetMessageSprite, message_sprite);
  game_rel(ctx, kPreparePanel);
  // Only a value of exactly 1 opens the screen at once; dim follows the same test, so the dim is
  // drawn from the first frame only in that case.
  const bool at_once = guest_read32(field_addr<FieldArguments>(ctx, FieldArguments::open_on_start)) == 1;
  if (at_once) open_screen(ctx, record, 1);
  set_flow(ctx, Flow::dim, at_once ? 1 : 0);
  set_flow(ctx, Flow::arguments_pending, 0);
}

// --- the state machine ---

// An action ended with the walker addressed now; with none addressed, a
// walker's action shows a system message first (state 9).
void check_end(const SwapCtx* ctx) {
  // Acts only on an active flow in state 23. Example: exit code 3 with facing_walker -1 diverts to
  // state 9, which shows message 13 and then returns to state 0, with active still set.
  if (flow(ctx, Flow::state) != 23 || flow(ctx, Flow::active) != 1) return;
  const s32 facing = flow_s(ctx, Flow::facing_walker);
  set_flow(ctx, Flow::exit_walker, static_cast<u32>(facing));
  if (facing == kNoWalker && walker_exit(ctx)) set_state(ctx, 9);
}

// check_end runs in the same frame, so a walker's action with no walker addressed never reaches
// state 23's handler.
void finish(const SwapCtx* ctx, u32 exit_code) {
  set_state(ctx, 23);
  set_exit(ctx, exit_code);
  check_end(ctx);
}

// The system message of a walker's action ended with no walker addressed.
u32 no_walker_text(s32 exit_code) {
  // 0 means no message; step_message then starts none.
  if (exit_code == 5) return 14;
  if (exit_code == 3 || exit_code == 4) return 13;
  if (exit_code == 2) return 12;
  return 0;
}

// The panel callback of states 13 and 15, with its three words of callback_args.
void panel_callback(SwapCtx* ctx, u32 which, u32 args) {
  // The callback receives which, the first word, the constant 1, then the second and third words.
  const u32 fn = guest_read32(field_addr<FieldArguments>(ctx, FieldArguments::panel_callback));
  game_ptr(ctx, fn, which, flow(ctx, args), 1, flow(ctx, args + 4), flow(ctx, args + 8));
}

void step_message(SwapCtx* ctx) {
  // The two 16-bit writes are made only when the window address is non-zero.
  const u32 window = game_rel(ctx, 0x130C0);
  game_rel(ctx, 0x130F8, 1);
  if (window) {
    guest_write16(window + 0x44, 4);
    guest_write16(window + 0x48, 2);
  }
  // State 10 follows whether or not a message was started.
  if (const u32 text = no_walker_text(flow_s(ctx, Flow::exit_code))) game_rel(ctx, kStartMessage, field_system_entry(ctx, text));
  set_state(ctx, 10);
}

void step_screen(SwapCtx* ctx) {
  // dim is cleared on every poll and set again only for results 3 and 4, so those two exits keep
  // the dim drawn.
  set_flow(ctx, Flow::dim, 0);
  // While the state still reads 12, check_end does nothing, and the poll repeats next frame.
  if (!game_rel(ctx, 0xEE90)) return check_end(ctx);
  switch (static_cast<s32>(game_rel(ctx, 0x1B8E8))) {
    case 1:
      game_rel(ctx, 0xEE48);
      return set_state(ctx, 0);
    case 3:
      set_flow(ctx, Flow::dim, 1);
      return finish(ctx, 8);
    case 4:
      set_flow(ctx, Flow::dim, 1);
      return finish(ctx, 9);
    case 5:
      return finish(ctx, 20);
    default:
      return check_end(ctx);
  }
}

// States 18 and 20: 0 back to the start, -1 still choosing, else the choice ends the action.
void step_selection(SwapCtx* ctx, u32 poll, bool places) {
  // Example for places: r = 3 gives exit 17, and r = 7 gives exit 15. For the other screen, r = 2
  // gives exit 11, while r = 4 leaves exit_code as it was.
  const s32 r = static_cast<s32>(game_rel(ctx, poll));
  if (r == 0) return set_state(ctx, 0);
  if (r == -1) return check_end(ctx);
  set_state(ctx, 23);
  if (places) {
    set_exit(ctx, static_cast<u32>(between(r, 2, 5) ? r + 14 : 15));
  } else {
    if (between(r, 1, 3)) set_exit(ctx, static_cast<u32>(r + 9));
    // Only the non-places screen hands the two selection words' addresses to game code.
    game_rel(ctx, 0x250EC, flow_addr(ctx, Flow::selection), flow_addr(ctx, Flow::selection + 4));
  }
  check_end(ctx);
}

void step_state(SwapCtx* ctx, u32 player) {
  // These addresses let the game functions of states 1, 6, 14 and 16 change the state and exit
  // code themselves.
  const u32 state_addr = flow_addr(ctx, Flow::state), exit_addr = flow_addr(ctx, Flow::exit_code);
  switch (flow(ctx, Flow::state)) {
    case 0:
      game_rel(ctx, 0x7070);
      game_rel(ctx, 0x6920);
      return set_state(ctx, 1);
    case 1:
      game_rel(ctx, 0xD4E8, state_addr, exit_addr);
      return check_end(ctx);
    case 2:
      game_rel(ctx, 0x288A8, field_system_entry(ctx, 102), 3, 2);
      return set_state(ctx, 3);
    case 3: {
      // 2 ends the action with exit 1; 3 or -2 returns to the start; any other result keeps
      // polling.
      const s32 r = static_cast<s32>(game_rel(ctx, 0x28B08));
      if (r == 2) return finish(ctx, 1);
      if (r == 3 || r == -2) return set_state(ctx, 0);
      return check_end(ctx);
    }
    case 4:
      if (game_rel(ctx, 0x7228)) return set_state(ctx, 0);
      return check_end(ctx);
    case 5: {
      game_rel(ctx, 0xE140);
      // A result of 0 or -1 is not passed on.
      const s32 m = static_cast<s32>(game_rel(ctx, 0x6860, flow(ctx, Flow::facing_walker)));
      if (m != 0 && m != -1) game_rel(ctx, 0x930, m);
      return set_state(ctx, 6);
    }
    case 6:
      game_rel(ctx, 0xDBE0, state_addr, exit_addr, flow_addr(ctx, Flow::sub_result));
      // State is read again after the call because the game function may have reset it to 0.
      if (flow(ctx, Flow::state) == 0) game_rel(ctx, 0x930, -1, 0);
      return check_end(ctx);
    case 7:
      game_rel(ctx, 0x196BC);
      return set_state(ctx, 8);
    case 8:
      // 3 gives exit 4 and 2 gives exit 3; any other result keeps polling.
      switch (static_cast<s32>(game_rel(ctx, 0x1975C, flow_addr(ctx, Flow::sub_result)))) {
        case 3:
          return finish(ctx, 4);
        case 2:
          return finish(ctx, 3);
        case 1:
          return set_state(ctx, 0);
        default:
          return check_end(ctx);
      }
    case 9:
      return step_message(ctx);
    case 10:
      if (!game_rel(ctx, 0x130A8)) return check_end(ctx);
      game_rel(ctx, 0x1319C);
      return set_state(ctx, 0);
    case 11:
      // at_once is 0 here, unlike the open from field_on_system_sprites.
      open_screen(ctx, flow(ctx, Flow::resource), 0);
      game_rel(ctx, 0xEE6C);
      return set_state(ctx, 12);
    case 12:
      return step_screen(ctx);
    case 13:
      game_rel(ctx, 0x22C94, flow(ctx, Flow::callback_args));
      panel_callback(ctx, 0, Flow::callback_args);
      return set_state(ctx, 14);
    case 14:
      game_rel(ctx, 0x22D6C, state_addr, 0);
      return check_end(ctx);
    case 15:
      game_rel(ctx, 0x22DC0, flow(ctx, Flow::callback_args + 12), 1, 1);
      panel_callback(ctx, 1, Flow::callback_args + 12);
      return set_state(ctx, 16);
    case 16:
      game_rel(ctx, 0x22EE0, state_addr, 0);
      return check_end(ctx);
    case 17:
      game_rel(ctx, 0x24D68);
      return set_state(ctx, 18);
    case 18:
      return step_selection(ctx, 0x24E34, false);
    case 19:
      game_rel(ctx, 0x27488);
      return set_state(ctx, 20);
    case 20:
      return step_selection(ctx, 0x27524, true);
    case 23:
      // Clearing active ends the state machine; later frames run step_choice only while
      // choice_pending is set.
      if (walker_exit(ctx)) game_rel(ctx, 0x6898, flow(ctx, Flow::exit_walker), player);
      return set_flow(ctx, Flow::active, 0);
    default:  // 21, 22 and unknown states wait for game code
      return;
  }
}

// While the flow is inactive: the choice screen opens (21) and is polled (22).
void step_choice(SwapCtx* ctx) {
  // States 21 and 22 are skipped by step_state, so this is the only code that moves them.
  const u32 state = flow(ctx, Flow::state);
  if (state == 21) {
    game_rel(ctx, 0x261EC, flow(ctx, Flow::choice_args), flow(ctx, Flow::choice_args + 4));
    set_state(ctx, 22);
  } else if (state == 22) {
    const u32 c = game_rel(ctx, 0x2619C);
    // -1 means still choosing. Any other value goes to the choice callback with 1, and the state
    // stays 22.
    if (static_cast<s32>(c) == -1) return;
    game_ptr(ctx, guest_read32(field_addr<FieldArguments>(ctx, FieldArguments::choice_callback)), c, 1);
    set_flow(ctx, Flow::choice_pending, 0);
    set_flow(ctx, Flow::choice, c);
  }
}

void field_update_flow(SwapCtx* ctx) {
  // Without a player, 0 is passed as the player to both the walker lookup and state 23.
  const bool present = guest_read32(field_addr<FieldPlayer>(ctx, FieldPlayer::present)) != 0;
  const u32 player = present ? swap_mod(ctx, kPlayerObject) : 0;
  // Refreshed every frame before stepping, so each state sees this frame's walker.
  set_flow(ctx, Flow::facing_walker, game_rel(ctx, kWalkerAt, player));
  // An active flow takes precedence; a pending choice waits until the flow is inactive.
  if (flow(ctx, Flow::active))
    step_state(ctx, player);
  else if (flow(ctx, Flow::choice_pending))
    step_choice(ctx);
  game_rel(ctx, kUpdateFlowB);
  // The two waits are only cleared here, never set.
  if (game_rel(ctx, kPlayerArrived)) set_flow(ctx, Flow::wait_player, 0);
  if (game_rel(ctx, kFollowerArrived)) set_flow(ctx, Flow::wait_follower, 0);
}

// --- the per-frame updates ---

bool plain_walker(s32 walker) {
  // A linear scan of the fourteen entries.
  for (u32 w : kPlainWalkers)
    if (static_cast<s32>(w) == walker) return true;
  return false;
}

bool badge_hidden(SwapCtx* ctx) {
  // The badge is hidden when the flow is inactive, no walker is addressed, 0xE460 returns 2, or
  // the state is 8, 14, 16 or 18.
  if (!flow(ctx, Flow::active) || flow_s(ctx, Flow::facing_walker) == kNoWalker) return true;
  if (game_rel(ctx, 0xE460) == 2) return true;
  const u32 state = flow(ctx, Flow::state);
  return state == 8 || state == 14 || state == 16 || state == 18;
}

// The badge of the walker addressed: plain walkers and walkers without
// details show the bare badge.
void show_badge(SwapCtx* ctx) {
  GuestScratch block(ctx, 32);
  const u32 detail = block.addr, value = block.addr + 4, icon = block.addr + 8;
  // The three output words are zeroed so that any output the callees leave unwritten reads as 0.
  for (u32 w : {detail, value, icon}) guest_write32(w, 0);
  const u32 walker = flow(ctx, Flow::facing_walker);
  game_rel(ctx, 0x6810, walker, icon, value);
  const s32 e = static_cast<s32>(game_nid(ctx, kNidWalkerBadge, flow(ctx, Flow::facing_walker), detail));
  const s32 facing = flow_s(ctx, Flow::facing_walker);
  // A negative result from the badge call skips the detail test, so a walker that is not plain
  // then gets the full badge.
  if (plain_walker(facing) || (e >= 0 && guest_read32(detail) == 0)) {
    guest_write32(value, 0);
    game_rel(ctx, 0xECFC, guest_read32(icon), 0, -1, -1, -1, -1);
    return;
  }
  u32 h[3];
  // Only the low 16 bits of each value are kept.
  for (u32 i = 0; i < 3; ++i) h[i] = game_nid(ctx, kNidWalkerBadgeValue, i, flow(ctx, Flow::facing_walker)) & 0xFFFFu;
  const u32 o = game_nid(ctx, kNidWalkerBadgeIcon, flow(ctx, Flow::facing_walker));
  game_rel(ctx, 0xECFC, guest_read32(icon), guest_read32(value), h[0], h[1], h[2], o);
}

void field_update_flow_b(SwapCtx* ctx) {
  // This call is skipped only in state 1.
  if (flow(ctx, Flow::state) != 1) game_rel(ctx, 0x721C);
  game_rel(ctx, 0x6C94);
  game_rel(ctx, 0x18304);
  if (badge_hidden(ctx))
    game_rel(ctx, 0xED44);
  else
    show_badge(ctx);
  // The two HUD waits clear on opposite results: hud_wait1 when 0xED68 returns 0, hud_wait2 when
  // 0xEE34 returns non-zero.
  if (flow(ctx, Flow::hud_wait1) && game_rel(ctx, 0xED68) == 0) set_flow(ctx, Flow::hud_wait1, 0);
  if (flow(ctx, Flow::hud_wait2) && game_rel(ctx, 0xEE34) != 0) set_flow(ctx, Flow::hud_wait2, 0);
  game_rel(ctx, 0xE94C);
  game_rel(ctx, 0x22B50);
  if (game_rel(ctx, 0x22F34)) set_flow(ctx, Flow::wait_panel, 0);
  // flow_idle is 1 exactly when the state is 1.
  guest_write32(field_addr<FieldState>(ctx, FieldState::flow_idle), flow(ctx, Flow::state) == 1 ? 1 : 0);
  const u32 mode = guest_read32(field_addr<FieldState>(ctx, FieldState::mode));
  // Mode non-zero gives mask 7, else 15; draw_keys_help passes the mask on.
  set_flow(ctx, Flow::menu_mask, mode ? 7 : 15);
}

// --- drawing ---

void field_draw_menu_lists(SwapCtx* ctx) {
  GuestScratch block(ctx, 16);
  const u32 cursor = block.addr;
  // The cursor lives in guest memory because the draw list takes its address, and it is read back
  // from there after each call.
  guest_write32(cursor, game_nid(ctx, kNidLayerCursor, kLayerMenu));
  game_nid(ctx, kNidDrawList, cursor, field_addr<FieldMenuState>(ctx, MenuState::first_list));
  // Kinds 5 and 2 draw through module functions that take and return the cursor, and kinds 3 and 4
  // add the second list. Any other kind draws the first list only.
  switch (guest_read32(field_addr<FieldMenuState>(ctx, MenuState::kind))) {
    case 5:
      guest_write32(cursor, game_rel(ctx, 0x28B60, guest_read32(cursor)));
      break;
    case 3:
    case 4:
      game_nid(ctx, kNidDrawList, cursor, field_addr<FieldMenuState>(ctx, MenuState::second_list));
      break;
    case 2:
      guest_write32(cursor, game_rel(ctx, 0x199D4, guest_read32(cursor)));
      break;
    default:
      break;
  }
  game_nid(ctx, kNidLayerDone, guest_read32(cursor));
}

// A screen of the menu layer drawn by the module function at offset.
void draw_screen(SwapCtx* ctx, u32 offset) {
  const u32 cursor = game_nid(ctx, kNidLayerCursor, kLayerMenu);
  game_nid(ctx, kNidLayerDone, game_rel(ctx, offset, cursor));
}

// The keys help while the key at 0x200 is held; a null pad record holds none.
void draw_keys_help(SwapCtx* ctx) {
  const u32 pad = game_nid(ctx, kNidPadRecord);
  if (!(field_read_through(pad, 0) & kPadShowKeys)) return;
  const u32 cursor = game_nid(ctx, kNidLayerCursor, kLayerPad);
  game_nid(ctx, kNidLayerDone, game_rel(ctx, 0x28C8C, cursor, flow(ctx, Flow::menu_mask)));
}

void field_draw_flow(SwapCtx* ctx) {
  // These five module draws, the menu lists among them, run every frame before the state's own
  // screen.
  for (u32 off : {0x7010u, 0x186FCu, 0xE9F0u, 0x22BA4u, kDrawMenuLists}) game_rel(ctx, off);
  switch (flow(ctx, Flow::state)) {
    case 1:
      draw_keys_help(ctx);
      break;
    case 3:
      draw_screen(ctx, 0x28B60);
      break;
    case 8:
      draw_screen(ctx, 0x199D4);
      break;
    case 18:
      draw_screen(ctx, 0x25044);
      break;
    case 20:
      draw_screen(ctx, 0x275E0);
      break;
    case 12:
      if (flow(ctx, Flow::dim))
        draw_screen(ctx, 0x25044);
      else
        field_draw_dim(ctx);
      break;
    case 22:
      game_rel(ctx, 0x262E0);
      break;
    default:
      break;
  }
  // Drawn last, so the dim covers everything drawn before it this frame.
  if (flow(ctx, Flow::dim)) field_draw_dim(ctx);
}

void swaps_init_field_b() {
  // Each handler is registered under its module offset, which the calls above use to reach it.
  field_register("libfield.AcceptArguments", 0xD13C, field_accept_arguments);
  field_register("libfield.OnSystemSprites", kOnSystemSprites, field_on_system_sprites);
  field_register("libfield.UpdateFlow", 0xC814, field_update_flow);
  field_register("libfield.UpdateFlowB", kUpdateFlowB, field_update_flow_b);
  field_register("libfield.DrawMenuLists", kDrawMenuLists, field_draw_menu_lists);
  field_register("libfield.DrawFlow", 0xCF44, field_draw_flow);
}
// Runs swaps_init_field_b at startup, so the registrations exist before any field code is called.
HM_STARTUP(swaps_init_field_b);

}  // namespace
