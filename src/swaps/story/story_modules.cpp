// The story module's module slots and sound scenes: loading and starting the
// game's other modules one at a time, switching between them, starting and
// stopping sound scenes, waiting for sound loads, and the field's start and
// frame calls.
//
// Loads, stops and sound checks complete on other guest threads: every wait
// gives up one frame between checks, and has no timeout, as the game's own.
#include "swaps/story/story_data.h"

namespace {

constexpr u32 kNidWaitFrame = 0xF1BC43DB;
constexpr u32 kNidLoadModule = 0x2BACAD04, kNidSoundBusy = 0x06A1D1D8, kNidSoundLoading = 0x04E1CB0F;
constexpr u32 kNidSceneStarting = 0xED17CBAC, kNidLoadScene = 0xC859D5FE, kNidPlayScene = 0xBE3756D0;
constexpr u32 kModuleLoaded = 0x13754, kUnloadSlot = 0x136A4, kLoadModule = 0x1351C, kOnModuleLoaded = 0x13788;
constexpr u32 kLoadMode = 2, kFadeTime = 1500, kMapScene = 24;
constexpr u32 kNoScene = ~0u;
// Slots whose modules keep the sound scene playing: 6 and 11.
constexpr u32 kKeepSoundSlots = 0x840;
constexpr u32 kVoiceScenes[] = {330, 331, 333, 334, 335, 328, 329};

void wait_frame(SwapCtx* ctx) { game_nid(ctx, kNidWaitFrame); }

u32 slot_id_addr(const SwapCtx* ctx, u32 slot) {
  return story_addr<StoryModuleSlots>(ctx, StoryModuleSlots::ids + 4 * slot);
}

// Word w of slot's row in the module table; a row outside guest memory reads 0.
u32 module_table_word(const SwapCtx* ctx, u32 slot, u32 word) {
  const u32 at = story_addr<StoryModuleTable>(ctx) + StoryModuleTable::entry * slot + word;
  return guest_room(at) >= 4 ? guest_read32(at) : 0;
}

u32 module_list(const SwapCtx* ctx) { return story_word(ctx, story_module_list); }

// --- module slots ---

// Refuses a slot above 11, a slot already loaded and any load while a slot is loaded.
void story_load_module(SwapCtx* ctx) {
  const u32 slot = swap_arg(ctx, 0), module = swap_arg(ctx, 1), on_start = swap_arg(ctx, 2), step = swap_arg(ctx, 3);
  if (slot >= StoryModuleSlots::count || guest_read_s32(slot_id_addr(ctx, slot)) > 0) return;
  for (u32 i = 0; i < StoryModuleSlots::count; ++i)
    if (game_rel(ctx, kModuleLoaded, i)) return;
  guest_write32(story_addr<StoryModuleSlots>(ctx, StoryModuleSlots::current), slot);
  game_nid(ctx, kNidLoadModule, kLoadMode, module, swap_mod(ctx, kOnModuleLoaded));
  while (!guest_read32(slot_id_addr(ctx, slot))) wait_frame(ctx);
  GuestScratch args(ctx, 8);
  guest_write32(args.addr, 1);
  const s32 started = static_cast<s32>(
      game_import(ctx, "sceKernelStartModule", guest_read32(slot_id_addr(ctx, slot)), 4, args.addr));
  if (started < 0) return;
  if (on_start) game_ptr(ctx, on_start);
  if (step) guest_write32(story_addr<StoryModuleSlots>(ctx, StoryModuleSlots::step_callback), step);
}

void wait_sound_idle(SwapCtx* ctx) {
  while (game_nid(ctx, kNidSoundBusy)) wait_frame(ctx);
}

void wait_scene_ready(SwapCtx* ctx, u32 scene) {
  while (game_nid(ctx, kNidSceneStarting, scene)) wait_frame(ctx);
}

// Stops the scene playing (word +4 of the module list), if any.
void story_stop_sound_scene(SwapCtx* ctx) {
  const u32 list = module_list(ctx);
  const u32 playing = guest_read32(list + StoryModuleList::scene_playing);
  if (playing == kNoScene) return;
  game_nid(ctx, 0x6367AE39, kFadeTime);
  wait_sound_idle(ctx);
  game_nid(ctx, 0x65DA0419, playing);
  wait_sound_idle(ctx);
  game_nid(ctx, 0xD5D33185, playing);
  wait_scene_ready(ctx, playing);
  guest_write32(list + StoryModuleList::scene_playing, kNoScene);
}

// Stops a scene once started (word +0 of the module list), then starts this one.
void story_start_sound_scene(SwapCtx* ctx, u32 scene) {
  const u32 list = module_list(ctx);
  if (guest_read32(list + StoryModuleList::scene_started) != kNoScene) {
    game_nid(ctx, 0x088F768A);
    story_stop_sound_scene(ctx);
  }
  game_nid(ctx, kNidLoadScene, scene);
  wait_scene_ready(ctx, scene);
  guest_write32(list + StoryModuleList::scene_started, scene);
  guest_write32(list + StoryModuleList::scene_playing, scene);
  game_nid(ctx, kNidPlayScene, scene);
}

// a1 = 0: unloads slot a0. Otherwise unloads every other loaded slot (stopping
// the sound scene unless slot 6 or 11 is involved) and loads slot a0.
void story_switch_module(SwapCtx* ctx) {
  const u32 slot = swap_arg(ctx, 0), load = swap_arg(ctx, 1);
  if (!load) {
    game_rel(ctx, kUnloadSlot, slot, module_table_word(ctx, slot, StoryModuleTable::unload_arg));
    return;
  }
  auto keeps_sound = [](u32 s) { return s < 32 && ((kKeepSoundSlots >> s) & 1); };
  for (u32 i = 0; i < StoryModuleSlots::count; ++i) {
    if (i == slot || !game_rel(ctx, kModuleLoaded, i)) continue;
    if (!keeps_sound(slot) && !(slot == 0 && keeps_sound(i))) story_stop_sound_scene(ctx);
    game_rel(ctx, kUnloadSlot, i, module_table_word(ctx, i, StoryModuleTable::unload_arg));
  }
  game_rel(ctx, kLoadModule, slot, module_table_word(ctx, slot, StoryModuleTable::module),
           module_table_word(ctx, slot, StoryModuleTable::on_start),
           module_table_word(ctx, slot, StoryModuleTable::step_callback));
}

// --- sound scenes ---

void story_stop_sound_scene_native(SwapCtx* ctx) { story_stop_sound_scene(ctx); }

void story_start_sound_scene_native(SwapCtx* ctx) { story_start_sound_scene(ctx, swap_arg(ctx, 0)); }

void story_start_map_sound_scene(SwapCtx* ctx) { story_start_sound_scene(ctx, kMapScene); }

// The list pointer is read first; afterwards no scene is playing.
void story_finish_sound_loads(SwapCtx* ctx) {
  const u32 list = module_list(ctx);
  game_nid(ctx, 0xDF5CB459, kFadeTime);
  while (true) {
    const u32 busy = game_nid(ctx, kNidSoundBusy);
    const u32 loading = game_nid(ctx, kNidSoundLoading);
    if (busy + loading == 0) break;
    wait_frame(ctx);
  }
  guest_write32(list + StoryModuleList::scene_playing, kNoScene);
  game_nid(ctx, 0x74CA1190);
}

void story_start_voice_scenes(SwapCtx* ctx) {
  for (u32 scene : kVoiceScenes) game_nid(ctx, kNidLoadScene, scene);
}

// --- the field's start and frame ---

void story_field_start(SwapCtx* ctx) {
  game_nid(ctx, 0xE92DC2F2);
  wait_frame(ctx);
  game_nid(ctx, 0x13A4081A, 1);
}

void story_field_frame(SwapCtx* ctx) {
  game_nid(ctx, 0xFABFD3C6);
  game_nid(ctx, 0x74B014A2);
}

void swaps_init_story_e() {
  story_register("libstory.LoadModule", kLoadModule, story_load_module);
  story_register("libstory.SwitchModule", 0xBBE4, story_switch_module);
  story_register("libstory.StopSoundScene", 0x13B58, story_stop_sound_scene_native);
  story_register("libstory.StartSoundScene", 0x13A4C, story_start_sound_scene_native);
  story_register("libstory.StartMapSoundScene", 0x13C34, story_start_map_sound_scene);
  story_register("libstory.FinishSoundLoads", 0x13AD8, story_finish_sound_loads);
  story_register("libstory.StartVoiceScenes", 0x13998, story_start_voice_scenes);
  story_register("libstory.FieldStart", 0xBD04, story_field_start);
  story_register("libstory.FieldFrame", 0xBD30, story_field_frame);
}
HM_STARTUP(swaps_init_story_e);

}  // namespace
