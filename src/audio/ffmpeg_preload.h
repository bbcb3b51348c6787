// Start-up's one call into the FFmpeg loader.
#pragma once

// A background thread that loads the FFmpeg libraries off the main thread.
void ffmpeg_preload();
