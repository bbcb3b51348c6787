/* The demo's scene: a lit, textured tile spinning on screen until START or
   the last frame; returns the number of frames drawn. */
#ifndef DEMO_SCENE_H
#define DEMO_SCENE_H

unsigned int scene_run(void);

#endif
