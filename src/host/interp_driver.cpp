/*
 * Builds the table of frame-interpolation entry points from the interpolation's own functions, one
 * pointer per entry, and makes it the process-wide g_interp before main runs.
 */
#include "host/interp_driver.h"

#include "interp/interp.h"

InterpDriver interp_driver_default() {
  InterpDriver d;
  d.enabled = interp_enabled;
  d.draw_count = interp_draw_count;
  d.target_drawn = interp_target_drawn;
  d.can_pair = interp_can_pair;
  d.frame_gap = interp_frame_gap;
  d.last_gap = interp_last_gap;
  d.has_own_target = interp_has_own_target;
  d.build_middle_frame = interp_build_middle_frame;
  d.build_half = interp_build_half;
  d.render_at = interp_render_at;
  d.present_pending = interp_present_pending;
  d.take_middle_target = interp_take_middle_target;
  d.select_slot = interp_select_slot;
  d.drop_kept_pair = interp_drop_kept_pair;
  d.copy_to_ring = interp_copy_to_ring;
  return d;
}

// Filled during static initialisation, so callers reach the real interpolation unless something
// assigns another table to g_interp.
InterpDriver g_interp = interp_driver_default();
