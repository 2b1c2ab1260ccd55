#pragma once

// True when libsndfile could be loaded; decided once at start-up.
extern bool WAVEFORM_AVAILABLE;
// Loads the system's libsndfile and sets WAVEFORM_AVAILABLE; called once before the
// application object exists.
bool init_waveform_library();
// Loads the named library and resolves every function the waveform needs; sets and returns
// WAVEFORM_AVAILABLE. A library that is missing or lacks a function gives false.
bool load_waveform_library(const char *library_name);
