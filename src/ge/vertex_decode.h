// Vertex transform pieces shared by the vertex decoder and the rasterizer's
// near-plane clipper.
#pragma once

#include "raster/raster_shared.h"

// Perspective divide and viewport mapping of a vertex whose clip coordinates are set.
void ge_viewport_project(RasterVertex& v);
