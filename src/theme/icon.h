#pragma once

#include <QIcon>

// The drawn application icon: ten white bars on a blue rounded square, at 16 to 128 px.
QIcon _build_app_icon();
