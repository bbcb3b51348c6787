// The field module's data: where each record lies (module base + offset), its
// size, and the fields that replacements of more than one file share.
//
// Each record is a struct of constants: `offset` from the module base, `size`
// in bytes and its fields' offsets inside it:
//
//   const u32 frames = guest_read32(field_addr<FieldState>(ctx, FieldState::frame_count));
//
// Things to keep in mind:
// - Every record moves with the module base; the fixed guest addresses below
//   do not. They name the same word as a record only while the module sits at
//   its sibling-disc load address.
// - Offsets 0x35000 to 0x3A600 are the module's own image (tables, strings),
//   yet three things there are written at run time: the handler table's active
//   flags, the resource table and the system-sprite handle words.
// - The format strings the HUD uses lie in the image too, and are addressed as
//   module base + offset like every other table there.
#pragma once

#include <cstddef>
#include <iterator>

#include "swaps/game_calls.h"

inline constexpr const char* kFieldModule = "libfield";

// --- addresses ---

// The field module's load address on the sibling disc.
inline constexpr u32 field_module_load_address = 0x091C4600;

// Fixed guest addresses, read and written unchanged at every base.
inline constexpr u32 kFieldHeapWord = 0x09992900;          // FieldLoader's heap handle at the load address
inline constexpr u32 kFieldCameraVector = 0x09993B70;      // FieldCamera + 0x30 at the load address
inline constexpr u32 kFieldSystemArchive = 0x091FD60C;     // system archive handle, 0 until loaded
inline constexpr u32 kFieldHeapStart = 0x09240000;         // the field heap's range
inline constexpr u32 kFieldHeapSize = 0x752900;            // ends at FieldLoader at the load address
inline constexpr u32 kFieldPoolStart = 0x0920B700;         // the pool's range
inline constexpr u32 kFieldPoolSize = 0x30000;
inline constexpr u32 kFieldPopupX = 0x09993D64;            // s16, FieldWorldMap + 0x1A4 at the load address
inline constexpr u32 kFieldPopupXOffset = 0x09993D50;      // s16, FieldWorldMap + 0x190 at the load address

// A guest address of the sibling disc's field module, moved to this module's base.
inline u32 field_sibling(const SwapCtx* ctx, u32 sibling_addr) {
  return swap_sibling(ctx, sibling_addr, field_module_load_address);
}

// The guest address of a record's field.
template <class Record>
u32 field_addr(const SwapCtx* ctx, u32 field = 0) {
  return swap_mod(ctx, Record::offset + field);
}

// The word at ptr + off, or 0 for a null pointer: for guest pointers the game
// may leave null.
inline u32 field_read_through(u32 ptr, u32 off) { return ptr ? guest_read32(ptr + off) : 0; }

// --- conversions ---

// Float to integer for guest calls: toward zero; NaN and 2^31 up give
// 0x7FFFFFFF, -2^31 and below 0x80000000 (no host cast of those values).
inline s32 field_float_to_int(float v) { return guest_f2i(v); }

// The converted value's low 16 bits, stored as a halfword.
inline void field_store_low_half(u32 addr, float v) {
  guest_write16(addr, static_cast<u16>(static_cast<u32>(field_float_to_int(v)) & 0xFFFFu));
}

// --- registration ---

// Registers one libfield replacement: no verify flag, no collector.
inline void field_register(const char* name, u32 offset, SwapNative native) {
  SwapRecord r{};
  r.name = name;
  r.module = kFieldModule;
  r.offset = offset;
  r.native = native;
  swap_register(r);
}

// --- records, ascending ---

// 12-byte entries in the module image: the sprite's id in the system archive,
// its handle once looked up (0 before; cleared by the resource table's reset).
struct FieldSystemSprites {
  static constexpr u32 offset = 0x396A8, entry = 12, count = 30, size = entry * count;
  static constexpr u32 id = 0x00, handle = 0x04;
};

// 33 entries in the module image; only the active flags are written.
struct FieldHandlerTable {
  static constexpr u32 offset = 0x398C0, entry = 12, count = 33, size = entry * count;
  static constexpr u32 start = 0x00, poll = 0x04, active = 0x08;
};

// The loader's resource table in the module image: nine 40-byte records.
struct FieldResources {
  static constexpr u32 offset = 0x38FF8, entry = 40, count = 9, size = entry * count;
  static constexpr u32 key = 0x00, name_a = 0x04, name_b = 0x08, hand_on = 0x0C, buffer = 0x10, data = 0x14,
                       requested = 0x18, waiting = 0x1C, on_complete = 0x24;
};

struct FieldIndicators {
  static constexpr u32 offset = 0x41880, size = 832;
};
struct FieldShadowOffset {
  static constexpr u32 offset = 0x41BC0, size = 32;
};
struct FieldMapScene {
  static constexpr u32 offset = 0x41BE0, size = 1072;
  static constexpr u32 map_id = 0x0C, people = 0x30, person_size = 96, object_count = 0x400, layout = 0x418,
                       reserved_cells = 0x41C, reserved_count = 0x420;
};
struct FieldWalkers {
  static constexpr u32 offset = 0x42010, size = 20512;
};
struct FieldPlayer {
  static constexpr u32 offset = 0x47030, size = 192;
  static constexpr u32 object = 0x10, object_size = 144, arrived_a = 0x18, arrived_b = 0x1C, position = 0x24,
                       running = 0x98, present = 0xA0;
};
struct FieldLoader {
  static constexpr u32 offset = 0x7CE300, size = 20;
  static constexpr u32 heap = 0x00, pool = 0x04, first = 0x08, last = 0x0C, busy = 0x10;
};
// The game's own loader state after FieldLoader, cleared by the resource table's reset.
struct FieldLoaderState {
  static constexpr u32 offset = 0x7CE338, size = 816;
};
struct FieldState {
  static constexpr u32 offset = 0x7CE668, size = 24;
  static constexpr u32 frame_count = 0x00, flow_idle = 0x04, dialog_choice = 0x08, sound_ready = 0x0C,
                       scene_ready = 0x10, mode = 0x14;
};
struct FieldBeacons {
  static constexpr u32 offset = 0x7CE680, size = 1552;
};
struct FieldLoop {
  static constexpr u32 offset = 0x7CECA4, size = 48;
  static constexpr u32 world_map_active = 0x04, map_hud_active = 0x08, fade_active = 0x10, dp_active = 0x14,
                       running = 0x1C, visible = 0x20, world_map_mode = 0x24, fade_kind = 0x28;
};
struct FieldFlow {
  static constexpr u32 offset = 0x7CECD4, size = 184;
};
// Words 18 to 33 of FieldFlow; the guest pointers point to s32 values the game keeps current.
struct FieldArguments {
  static constexpr u32 offset = 0x7CED1C, size = 64;
  static constexpr u32 month = 0x00, day = 0x04, weekday = 0x08, hour = 0x0C, minute = 0x10, box_number = 0x14,
                       badge_number = 0x20, open_on_start = 0x24, panel_callback = 0x28, choice_callback = 0x2C,
                       extra = 0x30, extra_size = 16;
};
struct FieldMenuState {
  static constexpr u32 offset = 0x7CED8C, size = 640;
};
struct FieldHud {
  static constexpr u32 offset = 0x7CF00C, size = 512;
};
struct FieldMessage {
  static constexpr u32 offset = 0x7CF20C, size = 384;
};
struct FieldDialog {
  static constexpr u32 offset = 0x7CF38C, size = 340;
};
// A 96-byte slot of which the counter's set-up clears and uses the first 92.
struct FieldDpCounter {
  static constexpr u32 offset = 0x7CF4E0, size = 96, used = 92;
};
struct FieldCamera {
  static constexpr u32 offset = 0x7CF540, size = 128;
};
struct FieldWorldMap {
  static constexpr u32 offset = 0x7CF5C0, size = 788;
};
struct FieldFollower {
  static constexpr u32 offset = 0x7CF8E0, size = 176;
};
struct FieldEffectView {
  static constexpr u32 offset = 0x7CF990, size = 80;
};
struct FieldEffects {
  static constexpr u32 offset = 0x7CF9E0, size = 10432;
};
// A second copy of FieldArguments.extra.
struct field_argument_extra {
  static constexpr u32 offset = 0x7D29A8, size = 16;
};
struct FieldPanel {
  static constexpr u32 offset = 0x7D29D0, size = 416;
};
struct FieldPanelData {
  static constexpr u32 offset = 0x7D2B70, size = 3072;
};
struct FieldBanner {
  static constexpr u32 offset = 0x7D3770, size = 152;
};
struct FieldScreenFade {
  static constexpr u32 offset = 0x7D3CC0, size = 24;
};

// Fade colours in the module image, one word per colour index.
inline constexpr u32 field_fade_colours = 0x3591C;

// --- the layout's own checks ---

struct FieldSpan {
  u32 offset, size;
};
template <class Record>
constexpr FieldSpan field_span() {
  return {Record::offset, Record::size};
}
constexpr bool field_follows(FieldSpan a, FieldSpan b) { return a.offset + a.size == b.offset; }

// Every record in ascending order (FieldArguments lies inside FieldFlow).
inline constexpr FieldSpan kFieldRecords[] = {
    field_span<FieldResources>(),  field_span<FieldSystemSprites>(), field_span<FieldHandlerTable>(),
    field_span<FieldIndicators>(), field_span<FieldShadowOffset>(),  field_span<FieldMapScene>(),
    field_span<FieldWalkers>(),    field_span<FieldPlayer>(),        field_span<FieldLoader>(),
    field_span<FieldLoaderState>(), field_span<FieldState>(),        field_span<FieldBeacons>(),
    field_span<FieldLoop>(),       field_span<FieldFlow>(),          field_span<FieldMenuState>(),
    field_span<FieldHud>(),        field_span<FieldMessage>(),       field_span<FieldDialog>(),
    field_span<FieldDpCounter>(),  field_span<FieldCamera>(),        field_span<FieldWorldMap>(),
    field_span<FieldFollower>(),   field_span<FieldEffectView>(),    field_span<FieldEffects>(),
    field_span<field_argument_extra>(), field_span<FieldPanel>(),    field_span<FieldPanelData>(),
    field_span<FieldBanner>(),     field_span<FieldScreenFade>()};

constexpr bool field_records_apart() {
  for (size_t i = 1; i < std::size(kFieldRecords); ++i)
    if (kFieldRecords[i - 1].offset + kFieldRecords[i - 1].size > kFieldRecords[i].offset) return false;
  return true;
}
static_assert(field_records_apart(), "records overlap or are out of order");

// Records that touch their neighbour.
static_assert(field_follows(field_span<FieldIndicators>(), field_span<FieldShadowOffset>()));
static_assert(field_follows(field_span<FieldShadowOffset>(), field_span<FieldMapScene>()));
static_assert(field_follows(field_span<FieldMapScene>(), field_span<FieldWalkers>()));
static_assert(field_follows(field_span<FieldWalkers>(), field_span<FieldPlayer>()));
static_assert(field_follows(field_span<FieldLoaderState>(), field_span<FieldState>()));
static_assert(field_follows(field_span<FieldState>(), field_span<FieldBeacons>()));
static_assert(field_follows(field_span<FieldLoop>(), field_span<FieldFlow>()));
static_assert(field_follows(field_span<FieldFlow>(), field_span<FieldMenuState>()));
static_assert(field_follows(field_span<FieldMenuState>(), field_span<FieldHud>()));
static_assert(field_follows(field_span<FieldHud>(), field_span<FieldMessage>()));
static_assert(field_follows(field_span<FieldMessage>(), field_span<FieldDialog>()));
static_assert(field_follows(field_span<FieldDialog>(), field_span<FieldDpCounter>()));
static_assert(field_follows(field_span<FieldDpCounter>(), field_span<FieldCamera>()));
static_assert(field_follows(field_span<FieldCamera>(), field_span<FieldWorldMap>()));
static_assert(field_follows(field_span<FieldFollower>(), field_span<FieldEffectView>()));
static_assert(field_follows(field_span<FieldEffectView>(), field_span<FieldEffects>()));
static_assert(field_follows(field_span<FieldPanel>(), field_span<FieldPanelData>()));
static_assert(field_follows(field_span<FieldPanelData>(), field_span<FieldBanner>()));
// FieldArguments: words 18 to 33 of FieldFlow.
static_assert(FieldArguments::offset == FieldFlow::offset + 18 * 4);
static_assert(FieldArguments::offset + FieldArguments::size <= FieldFlow::offset + FieldFlow::size);
// The fixed addresses name these words at the load address.
static_assert(kFieldHeapWord == field_module_load_address + FieldLoader::offset + FieldLoader::heap);
static_assert(kFieldHeapStart + kFieldHeapSize == kFieldHeapWord);
static_assert(kFieldCameraVector == field_module_load_address + FieldCamera::offset + 0x30);
// The system archive is resource 0's loaded data.
static_assert(kFieldSystemArchive == field_module_load_address + FieldResources::offset + FieldResources::data);
static_assert(kFieldPoolStart == field_module_load_address + 0x47100);
static_assert(kFieldPopupX == field_module_load_address + FieldWorldMap::offset + 0x1A4);
static_assert(kFieldPopupXOffset == field_module_load_address + FieldWorldMap::offset + 0x190);
// The 30 handle words the resource table's reset clears are the system sprites'.
static_assert(FieldSystemSprites::offset + FieldSystemSprites::handle == 0x396AC);
