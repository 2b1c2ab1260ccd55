/*
 * Reports waveform support from one global flag that starts out false.
 */
#include "player_panel.h"
#include "waveform_library.h"
bool WAVEFORM_AVAILABLE = false;
bool init_waveform_library() { return WAVEFORM_AVAILABLE; }
