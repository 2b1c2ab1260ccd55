#include "dictation_file.h"
#include "palette.h"

// Kept apart from the record's other code, which needs Qt Core only.
QString DictationFile::status_color() const
{
    return COLORS[status_palette_key(status)];
}
