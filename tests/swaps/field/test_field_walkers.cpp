#include "field_map_game.h"
