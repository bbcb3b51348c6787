// The world map: the place tables, the map's start and sprites, opening and
// polling, a colour fade, the cursor's moves by pad direction or stick, the
// pop-up list of node 4, the sliding name box and the per-frame step through
// the phases (1 input, 2 travel, 3 pop-up, 4 chosen, 5 to 9 the node-13
// sequence).
#include <algorithm>

#include "swaps/field/field_cells.h"
#include "swaps/field/field_world_map.h"

namespace {

constexpr u32 kNidFindSprite = 0xC6C15111, kNidAttachFrames = 0xFDAFCF3A, kNidSpriteFrames = 0x831C5769;
constexpr u32 kNidResetAnimation = 0x42144DB8, kNidFrameSetUp = 0x30FECAEF, kNidFrameBind = 0x50B8DF28;
constexpr u32 kNidFrameClose = 0x5DF04F49, kNidJapanese = 0x31454993, kNidPadRecord = 0xF5E3080C;
constexpr u32 kNidButtonMask = 0x8171F765, kNidCosine = 0x7D880441, kNidNormalise = 0x803FC64B;
constexpr u32 kNidSubtract = 0x8B52B60D, kNidDot = 0xBB54BCFE, kNidSquareRoot = 0x8D0CE141, kNidAbsolute = 0x317716E5;
constexpr u32 kNidTextSize = 0x942B03D0, kNidTextStyle = 0xC9D9E989, kNidTextWidth = 0x66F8E113;
constexpr u32 kNidSystemText = 0xE58C0FDC, kNidListOpen = 0x2012884C, kNidListPoll = 0x39ADDA9F;
constexpr u32 kNidListClose = 0xE1139F1A, kNidInterpolate = 0x006C8EE8, kNidOpenPrompt = 0x6FFA2A28;
constexpr u32 kNidPromptState = 0x778817A2;

// The module's own functions.
constexpr u32 kPlaceInfo = 0x16F08, kPlaceKind = 0x16CD4, kPlaceText = 0x17080, kRegisterPlaces = 0x16D44;
constexpr u32 kOnMapSprites = 0x17170, kStartFade = 0x18114, kUpdateFade = 0x18154, kMapNeighbour = 0x168CC;
constexpr u32 kWorldMapInput = 0x16004, kPopupWidth = 0x1751C, kOpenPopup = 0x17344, kWorldMapWait = 0x16A64;
constexpr u32 kAnimateCursor = 0x16B18, kDrawPopupRow = 0x175B8, kCursorTravel = 0x169E4, kMapResult = 0x16E38;
constexpr u32 kShowPrompt = 0x288A8, kPollPrompt = 0x28B08, kStickAxis = 0x90F8, kStickLength = 0x9140;
constexpr u32 kLevelClass = 0x8F48, kRequestResource = 0x7F70, kPlaySound = 0xB228, kHeapHandle = 0x7F10;
constexpr u32 kSystemSprite = 0x8150;

// Module image: sprite names, the extra frame names and their sprites, the
// neighbour table, the direction vectors, the name box's two positions.
constexpr u32 kSpriteNames[kMapSpriteCount] = {0x39B50, 0x39B60, 0x39B70, 0x39B84, 0x39B94, 0x39BA4, 0x39BB4, 0x39BC4};
// Links a frame-name string in the module image to the map sprite that takes the frames found
// under that name. OnMapSprites attaches the frames only when the archive lookup returns non-zero.
struct FramePair {
  u32 name, sprite;
};
constexpr FramePair kFramePairs[] = {{0x39BD4, kMapLayerA}, {0x39BE8, kMapLayerB}, {0x39BF8, kMapMarker}, {0x39C08, kMapChosen}};
// Gives each listed sprite its frame count. OnMapSprites passes it, with a zero middle argument,
// after every sprite slot is filled.
struct SpriteFrames {
  u32 sprite, frames;
};
constexpr SpriteFrames kSpriteFrames[] = {{kMapMarker, 54}, {kMapCursor, 49}, {kMapChosen, 16}, {kMapNode13, 54}};
// The neighbour rows are 32 bytes per node, as four 8-byte variants. The direction table holds
// 8-byte (x, y) vectors picked by search_vector. The box positions are the 16 bytes, two 8-byte
// points, that AnimateCursor interpolates between.
constexpr u32 kNeighbours = 0x35D28, kDirectionVectors = 0x39B00, kBoxPositions = 0x39B40;

constexpr u32 kMovedSound = 25106, kConfirmSound = 25107, kPromptText = 101, kPromptSprite = 5, kPlaceTexts = 8;
constexpr u32 kFadeColour = 0xA0000000, kFadeLength = 10;
// Bits of the pad record's button words. kPadNode13 sends the cursor straight to kWmSequenceNode
// without restarting that node's marker animation.
constexpr u32 kPadUp = 0x10, kPadRight = 0x20, kPadDown = 0x40, kPadLeft = 0x80, kPadNode13 = 0x1000;
// Direction codes passed to MapNeighbour. -1 means no pad direction was pressed, and MapNeighbour
// then returns without moving.
enum : s32 { kDown = 0, kLeft = 2, kUp = 4, kRight = 6, kNoDirection = -1 };
// AnimateCursor slides the name box only in kBoxIn and kBoxOut; kBoxShown and kBoxGone leave box_t
// untouched.
enum : s32 { kBoxIn = 0, kBoxShown = 1, kBoxOut = 2, kBoxGone = 3 };
constexpr s32 kPopupEntries = 14;  // chosen entries from 14 are pop-up rows

// --- the place tables ---

// Places with a node of their own; the sub-place is written only for node 4's.
struct PlaceRow {
  s32 place, node, sub_place;  // sub-place -1: not written
};
// Searched in order for the first match. Places 2 to 5 go to node 4 with sub-places 1 to 4, and
// places 36 and 39 both go to node 12.
constexpr PlaceRow kPlaces[] = {{2, 4, 1},   {3, 4, 2},   {4, 4, 3},   {5, 4, 4},   {37, 0, -1},
                                {38, 0, -1}, {22, 1, -1}, {23, 2, -1}, {24, 3, -1}, {25, 6, -1},
                                {26, 5, -1}, {27, 7, -1}, {29, 8, -1}, {30, 9, -1}, {31, 10, -1},
                                {32, 11, -1}, {36, 12, -1}, {39, 12, -1}};
// This range is tested before kPlaces, so a table row for places 12 to 21 would never be reached.
constexpr s32 kTownFirst = 12, kTownLast = 21;  // all on node 0

// Example: place 3 gives node 4 and sub-place 2. Place 15 gives node 0 with no sub-place written.
// An unlisted place, such as 99, falls to kWmPopupNode with sub-place 0.
PlaceRow place_row(s32 place) {
  if (place >= kTownFirst && place <= kTownLast) return {place, 0, -1};
  for (const PlaceRow& r : kPlaces)
    if (r.place == place) return r;
  return {place, kWmPopupNode, 0};
}

void field_place_info(SwapCtx* ctx) {
  const PlaceRow r = place_row(static_cast<s32>(swap_arg(ctx, 0)));
  // The node is always written. The sub-place goes to the third address only when the row has one,
  // so the caller's preset word survives; place_at relies on this.
  guest_write32(swap_arg(ctx, 1), static_cast<u32>(r.node));
  if (r.sub_place >= 0) guest_write32(swap_arg(ctx, 2), static_cast<u32>(r.sub_place));
}

void field_place_kind(SwapCtx* ctx) {
  const s32 type = static_cast<s32>(swap_arg(ctx, 0));
  // Types 2 to 8 become kinds 0 to 6. Any other type gives -1, which RegisterPlaces rejects.
  swap_ret(ctx, static_cast<u32>(type >= 2 && type <= 8 ? type - 2 : -1));
}

s32 place_text(s32 node, s32 sub_place) {
  constexpr s32 kByNode[kWmNodes] = {1, 11, 12, 13, -1, 22, 23, 24, 26, 27, 28, 29, 30, 31};
  // For the pop-up node, sub-place -1 to 4 maps to texts 14 to 19, so AnimateCursor's sub-place -1
  // reads text 14 there. Any other node indexes kByNode only after wm_node accepts it, and
  // otherwise gives -1.
  if (node == kWmPopupNode) return sub_place >= -1 && sub_place <= 4 ? sub_place + 15 : -1;
  return wm_node(node) ? kByNode[node] : -1;
}

void field_place_text(SwapCtx* ctx) {
  swap_ret(ctx, static_cast<u32>(place_text(static_cast<s32>(swap_arg(ctx, 0)), static_cast<s32>(swap_arg(ctx, 1)))));
}

// A place's node and sub-place through libfield.PlaceInfo, into two words at
// block (the node reads -1 when nothing is written).
struct PlaceAt {
  s32 node, sub_place;
};
PlaceAt place_at(SwapCtx* ctx, u32 block, s32 place) {
  // Both words are preset to -1 so that a word PlaceInfo leaves unwritten reads back as -1. The
  // block must hold at least 8 bytes.
  guest_write32(block, 0xFFFFFFFFu);
  guest_write32(block + 4, 0xFFFFFFFFu);
  game_rel(ctx, kPlaceInfo, place, block, block + 4);
  return {guest_read_s32(block), guest_read_s32(block + 4)};
}

bool sub_place_ok(s32 sub) { return sub >= 0 && sub < kWmSubPlaces; }

void add_mark(const SwapCtx* ctx, u32 field, s32 kind) {
  const u32 at = wm_addr(ctx, field);
  // Callers keep kind within 0 to 31 so the bit falls inside the 32-bit mark word. Bits are ORed
  // in and never cleared.
  guest_write32(at, guest_read32(at) | guest_sll(1, static_cast<u32>(kind)));
}

// Entries of 8 bytes: type, place number. Marks are only ever added.
void field_register_places(SwapCtx* ctx) {
  const u32 record = swap_arg(ctx, 0);
  // A null record adds nothing. Otherwise word 0 points at the entries and word 4 counts them.
  if (!record) return;
  GuestScratch block(ctx, 16);
  const u32 entries = guest_read32(record), count = guest_read32(record + 4);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = entries + 8 * i;
    const s32 kind = static_cast<s32>(game_rel(ctx, kPlaceKind, guest_read32(entry)));
    const s32 place = guest_read_s32(entry + 4);
    // Place -1 marks an entry without a place; it is skipped before PlaceInfo is asked.
    if (place == -1) continue;
    const PlaceAt at = place_at(ctx, block.addr, place);
    // An entry adds nothing when its place resolves to a node wm_node rejects, or when its type
    // maps to no kind within 0 to 31.
    if (!wm_node(at.node) || kind < 0 || kind > 31) continue;
    add_mark(ctx, Wm::node_marks + 4 * static_cast<u32>(at.node), kind);
    // Pop-up node entries with a sub-place from 0 to kWmSubPlaces - 1 also mark that sub-place's
    // own word, beside the node's word.
    if (at.node == kWmPopupNode && sub_place_ok(at.sub_place))
      add_mark(ctx, Wm::sub_marks + 4 * static_cast<u32>(at.sub_place), kind);
  }
}

// --- start, sprites, opening ---

void field_on_map_sprites(SwapCtx* ctx) {
  const u32 resource = swap_arg(ctx, 0);
  // A null resource returns before ready is set, so UpdateWorldMap stays idle.
  if (!resource) return;
  const u32 archive = guest_read32(resource);
  // Word 0 of the resource is the sprite archive. Each sprite name in the module image is looked
  // up in it.
  wm_set(ctx, Wm::archive, archive);
  for (u32 i = 0; i < kMapSpriteCount; ++i)
    wm_set(ctx, Wm::sprites + 4 * i, game_nid(ctx, kNidFindSprite, archive, swap_mod(ctx, kSpriteNames[i])));
  for (const FramePair& p : kFramePairs) {
    const u32 frames = game_nid(ctx, kNidFindSprite, archive, swap_mod(ctx, p.name));
    // A frame set whose name is not found leaves its sprite as it was.
    if (frames) game_nid(ctx, kNidAttachFrames, wm_sprite(ctx, p.sprite), frames);
  }
  // Runs after every sprite slot is stored, because wm_sprite reads the slots back.
  for (const SpriteFrames& s : kSpriteFrames) game_nid(ctx, kNidSpriteFrames, wm_sprite(ctx, s.sprite), 0, s.frames);
  // Set last: UpdateWorldMap does nothing until ready is non-zero, so no phase runs on half-loaded
  // sprites.
  wm_set(ctx, Wm::ready, 1);
}

// Excluded places: node 4 is excluded only when all five of its sub-places are.
void exclude_places(SwapCtx* ctx, u32 block, u32 record) {
  // Both fields are cleared first so that exclusions from an earlier start do not carry over.
  wm_set(ctx, Wm::excluded_count, 0);
  wm_set(ctx, Wm::excluded_nodes, 0);
  bool sub_excluded[kWmSubPlaces] = {};
  // Record word 0x0C points at a list of 32-bit place numbers, and word 0x10 counts them.
  const u32 list = guest_read32(record + 0x0C);
  const u32 count = std::min(guest_read32(record + 0x10), kWmMaxExcluded);  // more do not fit the record
  for (u32 i = 0; i < count; ++i) {
    const s32 place = guest_read_s32(list + 4 * i);
    // Stored as 16 bits. disable_rows reads them back sign-extended, so -1 keeps its value.
    guest_write16(wm_addr(ctx, Wm::excluded + 2 * i), static_cast<u16>(place));
    // The count is raised per entry, so it always equals the number of entries written.
    wm_set(ctx, Wm::excluded_count, i + 1);
    const PlaceAt at = place_at(ctx, block, place);
    // A pop-up place only sets its sub-place flag. The pop-up node itself is excluded further
    // down, and only when every flag is set.
    if (at.node == kWmPopupNode) {
      if (sub_place_ok(at.sub_place)) sub_excluded[at.sub_place] = true;
    } else if (at.node >= 0 && at.node < 32) {
      wm_set(ctx, Wm::excluded_nodes, wm_word(ctx, Wm::excluded_nodes) | 1u << at.node);
    }
  }
  // Example: sub-places 0 to 3 excluded and 4 not leaves the pop-up node selectable, with only
  // those rows disabled later.
  if (std::all_of(std::begin(sub_excluded), std::end(sub_excluded), [](bool b) { return b; }))
    wm_set(ctx, Wm::excluded_nodes, wm_word(ctx, Wm::excluded_nodes) | 1u << kWmPopupNode);
}

void field_start_world_map(SwapCtx* ctx) {
  const u32 record = swap_arg(ctx, 0);
  GuestScratch block(ctx, 64);
  // Record word 0x08 is the start place. Its node seeds current, previous and start_node, and
  // cancel later returns the cursor to start_node.
  const PlaceAt start = place_at(ctx, block.addr, guest_read_s32(record + 0x08));
  // Keeps the first 32 bytes of the caller's record in the map state.
  guest_copy(wm_addr(ctx, Wm::start_record), record, 32);
  wm_set(ctx, Wm::phase, 0);
  for (u32 f : {Wm::current, Wm::previous, Wm::start_node}) wm_set(ctx, f, static_cast<u32>(start.node));
  wm_set(ctx, Wm::alternate_art, guest_read32(record + 0x14));
  game_rel(ctx, kRegisterPlaces, record);
  exclude_places(ctx, block.addr, record);
  // The map's art by time of day.
  const u32 level = game_rel(ctx, kLevelClass, static_cast<u32>(field_hour(ctx)));
  if (level <= 2) game_rel(ctx, kRequestResource, 6 + level, swap_mod(ctx, kOnMapSprites));
}

// Reports 1 once OnMapSprites has stored a non-zero archive word.
void field_world_map_done(SwapCtx* ctx) { swap_ret(ctx, wm_word(ctx, Wm::archive) ? 1 : 0); }

void write_name_box(SwapCtx* ctx) {
  const u32 box = wm_addr(ctx, Wm::text_box);
  // Zeroes the 0x74 bytes after the box's first word, then writes only the set fields over them.
  // Word 0x40 is 1 when the language call returns 0.
  guest_zero(box + 4, 0x11C - 0x0A8);
  guest_write32(box, 1);
  guest_write8(box + 0x08, 2);
  guest_write16(box + 0x0C, 4);
  guest_write16(box + 0x0E, 4);
  guest_write32(box + 0x14, 1);
  guest_write32(box + 0x24, 0xFFFFFFFFu);
  guest_write32(box + 0x3C, 1);
  guest_write32(box + 0x40, game_nid(ctx, kNidJapanese) == 0 ? 1 : 0);
  const u16 spacing[] = {3, 2, 1, 0xFFFF};
  for (u32 i = 0; i < 4; ++i) guest_write16(box + 0x44 + 2 * i, spacing[i]);
  guest_write8(box + 0x4C, 15);
  guest_write32(box + 0x50, 0xFFFFFFFFu);
}

// The result is cleared and phase 1 set before the frame is built. WorldMapPoll keeps returning 0
// until finish clears open.
void field_open_world_map(SwapCtx* ctx) {
  wm_set(ctx, Wm::open, 1);
  wm_set(ctx, Wm::result_kind, 0);
  wm_set(ctx, Wm::result, 0);
  wm_set(ctx, Wm::phase, 1);
  const u32 heap = game_rel(ctx, kHeapHandle);
  // The frame is set up on the heap handle before the name box is written and bound to it.
  game_nid(ctx, kNidFrameSetUp, wm_addr(ctx, Wm::frame), heap);
  write_name_box(ctx);
  game_nid(ctx, kNidFrameBind, wm_addr(ctx, Wm::frame), wm_addr(ctx, Wm::text_box));
}

void field_world_map_poll(SwapCtx* ctx) {
  // While open, the call returns 0 and touches nothing. After finish, it closes the frame, copies
  // the result kind and result to out when out is non-null, and returns 1.
  const u32 out = swap_arg(ctx, 0);
  if (wm_word(ctx, Wm::open)) {
    swap_ret(ctx, 0);
    return;
  }
  game_nid(ctx, kNidFrameClose, wm_addr(ctx, Wm::frame));
  if (out) {
    guest_write32(out, wm_word(ctx, Wm::result_kind));
    guest_write32(out + 4, wm_word(ctx, Wm::result));
  }
  swap_ret(ctx, 1);
}

// --- the colour fade ---

void field_start_fade(SwapCtx* ctx) {
  // Argument order is direction, colour, length, layer. fade_now and fade_step start at 0, and
  // fade_active is set to 1.
  const u32 values[] = {1, swap_arg(ctx, 0), swap_arg(ctx, 1), 0, 0, swap_arg(ctx, 2), swap_arg(ctx, 3)};
  const u32 fields[] = {Wm::fade_active, Wm::fade_direction, Wm::fade_colour, Wm::fade_now,
                        Wm::fade_step,   Wm::fade_length,    Wm::fade_layer};
  for (size_t i = 0; i < std::size(fields); ++i) wm_set(ctx, fields[i], values[i]);
}

// The colour with alpha x; out-of-range alphas saturate to full or none.
u32 with_alpha(u32 colour, float x) {
  // x != x catches NaN, which is treated like an overlarge alpha and saturates to full.
  if (x != x || x >= 2147483648.0f) return colour | 0xFF000000u;
  if (x <= -2147483648.0f) return colour & 0x00FFFFFFu;
  return (colour & 0x00FFFFFFu) | guest_sll(static_cast<u32>(field_float_to_int(x)), 24);
}

void field_update_fade(SwapCtx* ctx) {
  if (!wm_word(ctx, Wm::fade_active)) return;
  const u32 colour = wm_word(ctx, Wm::fade_colour);
  const s32 step = wm_int(ctx, Wm::fade_step), length = wm_int(ctx, Wm::fade_length);
  const float alpha = static_cast<float>(colour >> 24), f = static_cast<float>(step) / static_cast<float>(length);
  // Example: colour 0xA0000000 gives alpha 160. With length 10 and step 5, f is 0.5, so x is 80
  // either way (alpha 0x50). Direction 0 grows alpha toward 160 as steps rise; any other direction
  // shrinks it.
  const float x = wm_word(ctx, Wm::fade_direction) == 0 ? alpha * f : alpha * (1.0f - f);
  wm_set(ctx, Wm::fade_now, with_alpha(colour, x));
  wm_set(ctx, Wm::fade_step, static_cast<u32>(guest_add(step, 1)));
  // The step equal to length is still applied. With length 10 the fade writes steps 0 to 10,
  // eleven updates, and then turns itself off.
  if (guest_add(step, 1) > length) wm_set(ctx, Wm::fade_active, 0);
}

void start_fade(SwapCtx* ctx, u32 direction, u32 layer) {
  // Every world-map fade uses the same colour and a length of 10. Only the direction and the layer
  // vary.
  game_rel(ctx, kStartFade, direction, kFadeColour, kFadeLength, layer);
}

// --- moving the cursor ---

void reset_map_marker(SwapCtx* ctx) { game_nid(ctx, kNidResetAnimation, wm_sprite(ctx, kMapNode13)); }

// Plays the move sound, enters phase 2 (travel) and keeps the node left in previous before current
// changes.
void move_cursor(SwapCtx* ctx, s32 target, bool reset_marker) {
  game_rel(ctx, kPlaySound, kMovedSound);
  wm_set(ctx, Wm::phase, 2);
  wm_set(ctx, Wm::previous, wm_word(ctx, Wm::current));
  wm_set(ctx, Wm::current, static_cast<u32>(target));
  if (reset_marker) reset_map_marker(ctx);
}

// Neighbour entries: 8 bytes, four variants per node. Word 0: bit 0 valid,
// bits 1-8 a redirect to another variant (255 none), bits 9-14 up, 15-20 down,
// 21-26 left; word 1 bits 0-5 right. Target 63: no neighbour.
void field_map_neighbour(SwapCtx* ctx) {
  const s32 direction = static_cast<s32>(swap_arg(ctx, 0));
  const u32 variant = swap_arg(ctx, 1);
  const s32 node = wm_int(ctx, Wm::current);
  if (direction == kNoDirection || !wm_node(node)) return;
  // Each node owns a 32-byte row: four 8-byte variants chosen by the caller.
  const u32 row = swap_mod(ctx, kNeighbours + 32 * static_cast<u32>(node));
  u32 entry = row + 8 * variant, w = guest_read32(entry);
  // A redirect other than 255 replaces the entry once. The redirected entry's own redirect bits
  // are not followed.
  const u32 redirect = (w >> 1) & 0xFF;
  if (redirect != 255) {
    entry = row + 8 * redirect;
    w = guest_read32(entry);
  }
  if (!(w & 1)) return;
  // Any direction other than right, left or down reads the up field. Example: kLeft with word 0 =
  // 0x0A0001FF: the redirect is 255, bit 0 is set, and (w >> 21) & 0x3F = 80 & 63 = 16, so the
  // cursor moves to node 16.
  const u32 shift = direction == kRight ? 0 : direction == kLeft ? 21 : direction == kDown ? 15 : 9;
  const u32 target = ((direction == kRight ? guest_read32(entry + 4) : w) >> shift) & 0x3F;
  if (target == 63) return;
  // Moving onto the sequence node leaves its marker animation running; every other move restarts
  // it.
  move_cursor(ctx, static_cast<s32>(target), target != kWmSequenceNode);
}

// When several bits are set, up wins over down, down over left, and left over right.
s32 pad_direction(u32 b) {
  if (b & kPadUp) return kUp;
  if (b & kPadDown) return kDown;
  if (b & kPadLeft) return kLeft;
  if (b & kPadRight) return kRight;
  return kNoDirection;
}

// Confirm is tested first, then cancel, then the sequence button. Any hit consumes the frame's
// input. Only the low 16 bits of each library button mask are compared.
bool confirm_or_cancel(SwapCtx* ctx, u32 b) {
  const s32 node = wm_int(ctx, Wm::current);
  if (b & game_nid(ctx, kNidButtonMask, 0) & 0xFFFF) {
    game_rel(ctx, kPlaySound, kConfirmSound);
    // The pop-up node opens the list and fades layer 3 in. The sequence node starts phase 5. Any
    // other node is chosen at once through phase 4.
    if (node == kWmPopupNode) {
      game_rel(ctx, kOpenPopup);
      wm_set(ctx, Wm::phase, 3);
      start_fade(ctx, 0, 3);
    } else if (node == kWmSequenceNode) {
      wm_set(ctx, Wm::phase, 5);
    } else {
      wm_set(ctx, Wm::phase, 4);
      wm_set(ctx, Wm::chosen, static_cast<u32>(node));
    }
    return true;
  }
  if (b & game_nid(ctx, kNidButtonMask, 1) & 0xFFFF) {
    // Cancel travels back to the start node, restarting the marker.
    move_cursor(ctx, wm_int(ctx, Wm::start_node), true);
    return true;
  }
  if (b & kPadNode13) {
    move_cursor(ctx, kWmSequenceNode, false);
    return true;
  }
  return false;
}

// The direction of the free search: a diagonal or straight vector of the
// module for pad bits, else the stick when it is pushed at least halfway.
void search_vector(SwapCtx* ctx, u32 b, u32 vector, u32 stick) {
  struct Pick {
    u32 bits, table;
  };
  // Diagonals are listed before single directions, so a pressed diagonal is never taken as one of
  // its halves. Each entry selects an 8-byte (x, y) vector.
  constexpr Pick kPicks[] = {{kPadRight | kPadDown, 0x00}, {kPadRight | kPadUp, 0x08}, {kPadDown | kPadLeft, 0x10},
                             {kPadUp | kPadLeft, 0x18},    {kPadUp, 0x20},             {kPadDown, 0x28},
                             {kPadLeft, 0x30},             {kPadRight, 0x38}};
  for (const Pick& p : kPicks)
    if ((b & p.bits) == p.bits) {
      guest_copy(vector, swap_mod(ctx, kDirectionVectors + p.table), 8);
      return;
    }
  // The pad record is fetched again for each axis. The values at offsets 16 and 20 are converted
  // by StickAxis into the stick's x and y floats.
  for (u32 axis = 0; axis < 2; ++axis) {
    const u32 pad = game_nid(ctx, kNidPadRecord);
    game_rel(ctx, kStickAxis, field_read_through(pad, 16 + 4 * axis));
    guest_write_float(stick + 4 * axis, game_f0(ctx));
  }
  game_rel(ctx, kStickLength, stick);
  // Below half length the vector stays as the caller left it. In WorldMapInput that is zero, so no
  // move follows.
  if (game_f0(ctx) >= 0.5f) guest_copy(vector, stick, 8);
}

// The nearest node inside the narrowest cone around the vector that holds
// one; -1 when none does.
s32 nearest_in_cone(SwapCtx* ctx, u32 scratch) {
  const u32 vector = scratch, here = scratch + 0x10, there = scratch + 0x18, diff = scratch + 0x20,
            unit = scratch + 0x28;
  float cones[3];
  // Half-angles of 45, 60 and 75 degrees. Their cosines become the dot-product floors, narrowest
  // cone first.
  const float kAngles[3] = {0.7853982f, 1.0471976f, 1.308997f};
  for (int k = 0; k < 3; ++k) {
    game_fargs(ctx, {kAngles[k]});
    game_nid(ctx, kNidCosine);
    cones[k] = game_f0(ctx);
  }
  const s32 current = wm_int(ctx, Wm::current);
  wm_put_point(here, wm_node_position(ctx, current));
  // Normalised in place, so the vector is unit length for every dot product below.
  game_nid(ctx, kNidNormalise, vector, vector);
  // best only changes when a candidate is found, and that cone then returns. Each cone therefore
  // starts from 99999, and a node that far or farther is never chosen.
  float best = 99999.0f;
  for (float cone : cones) {
    s32 candidate = -1;
    for (s32 i = 0; i < kWmNodes; ++i) {
      if (i == current || wm_excluded(ctx, i)) continue;
      wm_put_point(there, wm_node_position(ctx, i));
      game_nid(ctx, kNidSubtract, diff, there, here);
      game_nid(ctx, kNidNormalise, unit, diff);
      game_nid(ctx, kNidDot, vector, unit);
      // Written as a negated >=, so a NaN dot product fails the test and the node is skipped.
      if (!(game_f0(ctx) >= cone)) continue;
      const float dx = guest_read_float(diff), dy = guest_read_float(diff + 4);
      game_fargs(ctx, {dx * dx + dy * dy});
      game_nid(ctx, kNidSquareRoot);
      game_fargs(ctx, {game_f0(ctx)});
      game_nid(ctx, kNidAbsolute);
      const float distance = game_f0(ctx);
      if (best > distance) {
        candidate = i;
        best = distance;
      }
    }
    // Example: a node 20 units away inside 45 degrees beats one 5 units away at 50 degrees,
    // because the narrower cone is searched first and returns.
    if (candidate >= 0) return candidate;
  }
  return -1;
}

void free_search(SwapCtx* ctx, u32 b, u32 scratch) {
  const u32 vector = scratch, stick = scratch + 8;
  search_vector(ctx, b, vector, stick);
  const float x = guest_read_float(vector), y = guest_read_float(vector + 4);
  // A zero vector, left by the zeroed scratch when neither a pad bit nor a pushed stick applies,
  // means no move.
  if (x == 0.0f && y == 0.0f) return;
  if (!wm_node(wm_int(ctx, Wm::current))) return;
  const s32 target = nearest_in_cone(ctx, scratch);
  if (target >= 0) move_cursor(ctx, target, target != kWmSequenceNode);
}

void field_world_map_input(SwapCtx* ctx) {
  GuestScratch block(ctx, 224);
  // The first 8 bytes become the search vector and must start at zero. The block also holds the
  // stick at +8 and nearest_in_cone's points up to +0x30.
  guest_write32(block.addr, 0);
  guest_write32(block.addr + 4, 0);
  const u32 pad = game_nid(ctx, kNidPadRecord);
  if (!pad) return;
  // Word 0 and the word at offset 24 of the pad record are both button sets. The second supplies a
  // direction only when the first has none.
  const u32 b = guest_read32(pad), b6 = guest_read32(pad + 24);
  if (confirm_or_cancel(ctx, b)) return;
  s32 d = pad_direction(b);
  if (d == kNoDirection) d = pad_direction(b6);
  struct Route {
    u32 mask, variant;
  };
  // Fixed neighbour variants per exclusion mask: none excluded uses variant 3, bit 12 alone
  // variant 1, bit 11 alone variant 2, both bits variant 0. Any other mask falls to the free
  // search, which ignores d.
  constexpr Route kRoutes[] = {{0, 3}, {0x1000, 1}, {0x800, 2}, {0x1800, 0}};
  const u32 mask = wm_word(ctx, Wm::excluded_nodes);
  for (const Route& r : kRoutes)
    if (mask == r.mask) {
      game_rel(ctx, kMapNeighbour, d, r.variant);
      return;
    }
  free_search(ctx, b, block.addr);
}

// --- the pop-up list of node 4 ---

// The guest address of the name of node (sub-place) in the message archive.
u32 place_name(SwapCtx* ctx, s32 node, s32 sub_place) {
  const u32 text = game_rel(ctx, kPlaceText, node, sub_place);
  // PlaceText gives the message number, and system archive 8 holds the place names.
  const u32 archive = game_rel(ctx, kSystemSprite, kPlaceTexts);
  return game_nid(ctx, kNidSystemText, archive, text);
}

void field_popup_width(SwapCtx* ctx) {
  game_nid(ctx, kNidTextSize, 15, 15);
  game_nid(ctx, kNidTextStyle, 1);
  s32 widest = 0;  // from 0: names that measure below 0 give width 1
  for (s32 i = 0; i < kWmSubPlaces; ++i)
    widest = std::max(widest, guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, place_name(ctx, kWmPopupNode, i))), 6));
  // Each width is shifted right by 6 and the widest result plus 1 is returned. Example: a widest
  // measure of 640 gives 10, so the call returns 11.
  swap_ret(ctx, static_cast<u32>(guest_add(widest, 1)));
}

u32 popup_row(const SwapCtx* ctx) {
  // The list's row is the low 5 bits of byte 0xD2 plus the 16-bit value at 0xD0. Example: byte
  // 0x23 and value 2 give row 5.
  return (guest_read8(wm_addr(ctx, Wm::popup + 0xD2)) & 0x1Fu) + guest_read16(wm_addr(ctx, Wm::popup + 0xD0));
}

void write_popup(SwapCtx* ctx) {
  const u32 p = wm_addr(ctx, 0);
  // Offsets below are from the start of the world-map record, not the pop-up. The block is zeroed
  // first, so every field not written starts at 0.
  guest_zero(p + Wm::popup, Wm::popup_size);
  const u32 japanese = game_nid(ctx, kNidJapanese);
  const u32 width = game_rel(ctx, kPopupWidth);
  const u32 heap = game_rel(ctx, kHeapHandle);
  guest_write32(p + 0x184, 1);
  guest_write8(p + 0x18C, 0);
  guest_write16(p + 0x190, 4);
  guest_write16(p + 0x192, 38);
  guest_write32(p + 0x198, 1);
  guest_write32(p + 0x1A8, 0xFFFFFFFFu);
  for (u32 i = 0; i < 4; ++i) guest_write16(p + 0x1C8 + 2 * i, 1);
  guest_write32(p + 0x1E4, 2);
  guest_write32(p + 0x1E8, 2);
  guest_write32(p + 0x1FC, heap);
  guest_write8(p + 0x200, 2);
  guest_write8(p + 0x201, 0x10);
  guest_write8(p + 0x202, 0);
  guest_write16(p + 0x204, kWmSubPlaces);
  guest_write16(p + 0x208, 0);
  guest_write16(p + 0x20A, 0);
  guest_write32(p + 0x210, 0);
  // The list width is PopupWidth's result plus 8 when the language call returns non-zero, else
  // plus 13.
  guest_write16(p + 0x228, static_cast<u16>(width + (japanese ? 8 : 13)));
  guest_write16(p + 0x22A, 25);
  guest_write16(p + 0x232, 23);
  // Rows are drawn through DrawPopupRow's module address. The row count written above is
  // kWmSubPlaces.
  guest_write32(p + 0x234, swap_mod(ctx, kDrawPopupRow));
}

// Rows whose sub-place is excluded are shown disabled.
void disable_rows(SwapCtx* ctx) {
  GuestScratch block(ctx, 16);
  // The count is capped again at kWmMaxExcluded before the stored 16-bit places are read back.
  const u32 count = std::min(wm_word(ctx, Wm::excluded_count), kWmMaxExcluded);
  for (u32 i = 0; i < count; ++i) {
    const PlaceAt at = place_at(ctx, block.addr, guest_read_s16(wm_addr(ctx, Wm::excluded + 2 * i)));
    if (at.node == kWmPopupNode && sub_place_ok(at.sub_place))
      wm_set(ctx, Wm::disabled_rows, wm_word(ctx, Wm::disabled_rows) | 1u << at.sub_place);
  }
}

void field_open_popup(SwapCtx* ctx) {
  write_popup(ctx);
  game_nid(ctx, kNidListOpen, wm_addr(ctx, Wm::popup));
  // Records the row the list opens on, before any poll.
  wm_set(ctx, Wm::popup_row, popup_row(ctx));
  disable_rows(ctx);
}

void field_world_map_wait(SwapCtx* ctx) {
  // -1 means the list is still open, and only the row is updated. -2 returns to phase 1 with layer
  // 3 fading out. Any other result chooses the row read after this poll plus 14.
  const s32 r = static_cast<s32>(game_nid(ctx, kNidListPoll, wm_addr(ctx, Wm::popup)));
  const u32 row = popup_row(ctx);
  wm_set(ctx, Wm::popup_row, row);
  if (r == -1) return;
  game_nid(ctx, kNidListClose, wm_addr(ctx, Wm::popup));
  if (r == -2) {
    wm_set(ctx, Wm::phase, 1);
    start_fade(ctx, 1, 3);
  } else {
    wm_set(ctx, Wm::phase, 4);
    wm_set(ctx, Wm::chosen, row + kPopupEntries);
  }
}

// --- the name box ---

void place_box(SwapCtx* ctx, u32 scratch, float t) {
  // The scratch holds the two 8-byte end points. The interpolated point at +16 is stored through
  // field_store_low_half, coordinate by coordinate.
  const u32 out = scratch + 16;
  game_fargs(ctx, {t});
  game_nid(ctx, kNidInterpolate, out, scratch, scratch + 8);
  field_store_low_half(wm_addr(ctx, Wm::box_x), guest_read_float(out));
  field_store_low_half(wm_addr(ctx, Wm::box_y), guest_read_float(out + 4));
}

void field_animate_cursor(SwapCtx* ctx) {
  GuestScratch block(ctx, 32);
  guest_copy(block.addr, swap_mod(ctx, kBoxPositions), 16);
  const s32 state = wm_int(ctx, Wm::box_state);
  const float t = guest_read_float(wm_addr(ctx, Wm::box_t));
  // Going out, t drops by t*0.1 + 0.1 per call: 1, 0.8, 0.62, 0.458 and on to a clamped 0. The
  // state becomes kBoxGone on the call after t reaches 0, and that call still places the box at t
  // = 0.
  if (state == kBoxOut) {
    place_box(ctx, block.addr, t);
    if (t <= 0.0f)
      wm_set(ctx, Wm::box_state, kBoxGone);
    else
      guest_write_float(wm_addr(ctx, Wm::box_t), std::max(t - (t * 0.1f + 0.1f), 0.0f));
  } else if (state == kBoxIn) {
    // Coming in, t rises the same way: 0, 0.1, 0.21, 0.331 and on to a clamped 1. The state
    // becomes kBoxShown on the following call.
    place_box(ctx, block.addr, t);
    if (t >= 1.0f)
      wm_set(ctx, Wm::box_state, kBoxShown);
    else
      guest_write_float(wm_addr(ctx, Wm::box_t), std::min(t + (t * 0.1f + 0.1f), 1.0f));
  }
  // The text is refreshed on every call, in any box state, from the current node with sub-place
  // -1.
  wm_set(ctx, Wm::box_text, place_name(ctx, wm_int(ctx, Wm::current), -1));
}

// --- the frame step ---

void call_record_function(SwapCtx* ctx, u32 field, u32 a0) {
  const u32 fn = wm_word(ctx, field);
  // A null function pointer in the record is skipped.
  if (fn) game_ptr(ctx, fn, a0);
}

void finish(SwapCtx* ctx, u32 kind, u32 node_field) {
  wm_set(ctx, Wm::result_kind, kind);
  // MapResult gets the node from node_field and the last stored pop-up row. Clearing open last
  // lets the next WorldMapPoll return 1 with both results written.
  wm_set(ctx, Wm::result, game_rel(ctx, kMapResult, wm_word(ctx, node_field), wm_word(ctx, Wm::popup_row)));
  wm_set(ctx, Wm::open, 0);
}

void step_phase(SwapCtx* ctx, s32 phase) {
  // Phase 0, set by StartWorldMap, does nothing until OpenWorldMap sets phase 1.
  switch (phase) {
    case 1: game_rel(ctx, kWorldMapInput); break;
    case 2: game_rel(ctx, kCursorTravel); break;
    case 3: game_rel(ctx, kWorldMapWait); break;
    case 4: finish(ctx, 0, Wm::current); break;
    case 5: {
      // Runs once: calls sequence_start with 0, opens the prompt with 5 on the heap handle, fades
      // layer 4 in and moves to phase 6.
      call_record_function(ctx, Wm::sequence_start, 0);
      const u32 heap = game_rel(ctx, kHeapHandle);
      game_nid(ctx, kNidOpenPrompt, 5, heap);
      wm_set(ctx, Wm::phase, 6);
      start_fade(ctx, 0, 4);
      break;
    }
    case 6: {
      const u32 s = game_nid(ctx, kNidPromptState);
      // Prompt states 2 and 3 let the text be shown; any other state waits another frame.
      if (s == 2 || s == 3) wm_set(ctx, Wm::phase, 7);
      break;
    }
    case 7: {
      const u32 archive = game_rel(ctx, kSystemSprite, kPromptSprite);
      game_rel(ctx, kShowPrompt, game_nid(ctx, kNidSystemText, archive, kPromptText), 3, 3);
      wm_set(ctx, Wm::phase, 8);
      break;
    }
    case 8: {
      const s32 r = static_cast<s32>(game_rel(ctx, kPollPrompt));
      // 2 accepts and calls sequence_end with 1. 3 or -2 returns to input, fades layer 4 out and
      // calls sequence_end with 0. Any other value polls again on the next frame.
      if (r == 2) {
        wm_set(ctx, Wm::phase, 9);
        call_record_function(ctx, Wm::sequence_end, 1);
      } else if (r == 3 || r == -2) {
        wm_set(ctx, Wm::phase, 1);
        start_fade(ctx, 1, 4);
        call_record_function(ctx, Wm::sequence_end, 0);
      }
      break;
    }
    // Reports kind 1 with the start node rather than the current one.
    case 9: finish(ctx, 1, Wm::start_node); break;
    default: break;
  }
}

void field_update_world_map(SwapCtx* ctx) {
  // Each frame runs the phase step, then the fade, then the name box, each through game_rel, but
  // only after the sprites are ready.
  if (!wm_word(ctx, Wm::ready)) return;
  step_phase(ctx, wm_int(ctx, Wm::phase));
  game_rel(ctx, kUpdateFade);
  game_rel(ctx, kAnimateCursor);
}

void swaps_init_field_p() {
  field_register("libfield.PlaceInfo", kPlaceInfo, field_place_info);
  field_register("libfield.PlaceKind", kPlaceKind, field_place_kind);
  field_register("libfield.RegisterPlaces", kRegisterPlaces, field_register_places);
  field_register("libfield.PlaceText", kPlaceText, field_place_text);
  field_register("libfield.OnMapSprites", kOnMapSprites, field_on_map_sprites);
  field_register("libfield.StartWorldMap", 0x15C78, field_start_world_map);
  field_register("libfield.WorldMapDone", 0x15E88, field_world_map_done);
  field_register("libfield.OpenWorldMap", 0x15E98, field_open_world_map);
  field_register("libfield.WorldMapPoll", 0x15F94, field_world_map_poll);
  field_register("libfield.StartFade", kStartFade, field_start_fade);
  field_register("libfield.UpdateFade", kUpdateFade, field_update_fade);
  field_register("libfield.MapNeighbour", kMapNeighbour, field_map_neighbour);
  field_register("libfield.WorldMapInput", kWorldMapInput, field_world_map_input);
  field_register("libfield.PopupWidth", kPopupWidth, field_popup_width);
  field_register("libfield.OpenPopup", kOpenPopup, field_open_popup);
  field_register("libfield.WorldMapWait", kWorldMapWait, field_world_map_wait);
  field_register("libfield.AnimateCursor", kAnimateCursor, field_animate_cursor);
  field_register("libfield.UpdateWorldMap", 0x15890, field_update_world_map);
}
HM_STARTUP(swaps_init_field_p);

}  // namespace
