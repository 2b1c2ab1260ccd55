/*
 * Init returns the flag, false unless other code sets it; shutdown does nothing.
 */
#include "foot_pedal_worker.h"
#include "hid_library.h"
bool HID_AVAILABLE = false;
bool init_hid_library() { return HID_AVAILABLE; }
void shutdown_hid_library() {}
