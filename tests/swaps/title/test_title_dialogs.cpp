#include "title_game.h"
