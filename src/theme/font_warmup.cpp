#include "font_warmup.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

FontWarmup::FontWarmup()
{
    try {
        _thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread to spare: the window's first text sets fontconfig up, as it would anyway.
    }
}

FontWarmup::~FontWarmup()
{
    if (_thread.joinable())
        _thread.join();
}
