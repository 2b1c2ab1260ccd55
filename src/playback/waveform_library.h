#pragma once

// True when libsndfile could be loaded; decided once at start-up.
extern bool WAVEFORM_AVAILABLE;
bool init_waveform_library();
