#pragma once

#include <QString>

// The pedal status in French: the HID library's English reasons for the common failures (no
// pedal, access refused, pedal unplugged) become French ones, the access failure pointing to
// the help on the udev rule. Other texts are returned as they are.
QString french_pedal_status(const QString &status);
