#include "accessible_widgets.h"

#include "player_panel.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <cmath>

namespace accessible {

namespace {

class SliderInterface : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SliderInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

    QAbstractSlider *slider() const { return static_cast<QAbstractSlider *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return slider_value_text(slider());
        // The Linux bridge hands screen readers the number alone: a time is also told as the
        // description, which a screen reader reads out as it changes.
        if (type == QAccessible::Description && is_time(slider()))
            return slider_value_text(slider());
        return QAccessibleWidget::text(type);
    }

    static bool is_time(const QAbstractSlider *slider)
    {
        return slider->property(SPOKEN_VALUE).toString() == QLatin1String("time");
    }

    QVariant currentValue() const override { return slider()->value(); }
    // Through the slider position, so the owner hears of it as of a move by the keyboard.
    void setCurrentValue(const QVariant &value) override
    {
        slider()->setSliderPosition(value.toInt());
    }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }
};

// On Linux the toolkit names a combo box by its current item ("1.0×"); this one carries the
// name the program gives it, its item being its value.
class NamedComboInterface : public QAccessibleWidget
{
public:
    explicit NamedComboInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::ComboBox)
    {}

    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view() && combo()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const QVariant kind = widget->property(SPOKEN_VALUE);
    if (!kind.isValid())
        return nullptr;
    if (qobject_cast<QAbstractSlider *>(widget))
        return new SliderInterface(widget);
    if (qobject_cast<QComboBox *>(widget))
        return new NamedComboInterface(widget);
    return nullptr;
}

} // namespace

void install_factory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void set_spoken_value(QWidget *widget, const QString &kind)
{
    if (!widget)
        return;
    install_factory();
    widget->setProperty(SPOKEN_VALUE, kind);
    if (auto *slider = qobject_cast<QAbstractSlider *>(widget);
        slider && kind == QLatin1String("time")) {
        const auto tell = [slider] {
            QAccessibleEvent event(slider, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        };
        QObject::connect(slider, &QAbstractSlider::valueChanged, slider, tell);
        QObject::connect(slider, &QAbstractSlider::rangeChanged, slider, tell);
    }
    // An object made before the mark (the value set at construction makes one while a screen
    // reader listens) would stay in the cache with the raw value.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget)) {
        if (!dynamic_cast<SliderInterface *>(made) && !dynamic_cast<NamedComboInterface *>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

QString slider_value_text(const QAbstractSlider *slider)
{
    if (!slider)
        return QString();
    const QString kind = slider->property(SPOKEN_VALUE).toString();
    if (kind == QLatin1String("time"))
        return QStringLiteral("%1 sur %2")
            .arg(PlayerPanel::_ms_to_str(slider->value()),
                 PlayerPanel::_ms_to_str(slider->maximum()));
    if (kind == QLatin1String("percent")) {
        const int span = slider->maximum() - slider->minimum();
        const int percent =
            span > 0 ? int(std::lround(100.0 * (slider->value() - slider->minimum()) / span)) : 0;
        return QStringLiteral("%1\u00A0%").arg(percent);
    }
    return QString::number(slider->value());
}

} // namespace accessible
