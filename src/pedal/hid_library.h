#pragma once

// True when hidapi could be loaded (hid_init was called); decided once at start-up.
extern bool HID_AVAILABLE;
// Loads hidapi and calls hid_init, once; later calls only answer HID_AVAILABLE.
bool init_hid_library();
// Calls hid_exit once when the library was loaded.
void shutdown_hid_library();
