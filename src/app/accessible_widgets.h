#pragma once

#include <QString>

class QAbstractSlider;
class QWidget;

// What screen readers are told beyond the toolkit's own accessible objects: a slider's value
// spoken as a time or a percentage rather than a raw number, and a list box named by what it
// chooses rather than by its current item.
namespace accessible {

// The dynamic property that asks for a spoken value: "time" (milliseconds, spoken as
// "00:12 sur 03:40") or "percent" on a slider; "named" on a combo box.
inline constexpr char SPOKEN_VALUE[] = "quillory_spoken_value";

// Installs the factory of these objects once; later calls do nothing.
void install_factory();

// Marks `widget` with `kind` and drops any accessible object made for it before, so that the
// next one asked for is made by the factory.
void set_spoken_value(QWidget *widget, const QString &kind);

// The value a slider marked as above speaks.
QString slider_value_text(const QAbstractSlider *slider);

} // namespace accessible
