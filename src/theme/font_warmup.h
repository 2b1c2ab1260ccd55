#pragma once

#include <thread>

// Reads the system's font configuration on a thread of its own while the application object is
// made: fontconfig's first use parses its configuration files and caches, some 15 ms that the
// first text of the window would otherwise wait for. fontconfig sets itself up once, whichever
// thread comes first; the other finds it done.
class FontWarmup
{
public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup &) = delete;
    FontWarmup &operator=(const FontWarmup &) = delete;

private:
    std::thread _thread;
};
