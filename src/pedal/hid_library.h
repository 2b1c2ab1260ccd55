#pragma once

// True when hidapi could be loaded (hid_init was called); decided once at start-up.
extern bool HID_AVAILABLE;
bool init_hid_library();
void shutdown_hid_library();
