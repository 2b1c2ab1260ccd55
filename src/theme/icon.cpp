#include "icon.h"

// Placeholder shell: replaced by the look work.
QIcon _build_app_icon() { return QIcon(); }
