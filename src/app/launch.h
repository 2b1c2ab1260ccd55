#pragma once

#include "command_line.h"

#include <optional>

class MainWindow;
class SingleInstance;

// Reads the command line, then hands its paths to the session's running window when there is
// one. The exit status when this process ends here; otherwise `launch` holds what to open.
std::optional<int> read_launch(SingleInstance &instance, LaunchPaths *launch);

// From now on the paths of later starts open in `window`, which comes to the front.
void serve_launches(SingleInstance &instance, MainWindow &window);
