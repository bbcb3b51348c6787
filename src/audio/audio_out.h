// The audio device output: started lazily by the first channel reservation or
// synthesiser start, then fed by one output thread (WASAPI, or waveOut as the
// fallback) that pulls from the mixer until the process ends.
#pragma once

// Starts the output once; NO_AUDIO or NO_PACE keep it off for good.
void audio_start();
// Ends the WASAPI thread (waiting at most 500 ms); nothing to do for waveOut.
void audio_stop();

// The platform's part of audio_start: opens a device. False when none could be
// opened, which leaves the output not started.
bool audio_device_open();
