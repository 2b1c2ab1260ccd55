// What screen-reader and keyboard-only users need beyond the frame and menus: names for the
// controls that show only a symbol, spoken values, the status bar's messages, keys kept by
// the focused control, menus reached by Alt+letter, and the Tab order of the window.

#include "accessible_widgets.h"
#include "dictation_table.h"
#include "folder_tree.h"
#include "main_window.h"
#include "palette.h"
#include "player_panel.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>

namespace {

bool has_letter(const QString &text)
{
    for (const QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

// The keys a focused control uses itself. Window-wide shortcuts on the same keys (Space
// plays, the arrows skip) act only while the focus is elsewhere.
bool takes_key(const QWidget *widget, int key)
{
    if (qobject_cast<const QAbstractButton *>(widget))
        return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (qobject_cast<const QAbstractSlider *>(widget))
        return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
               key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
               key == Qt::Key_Home || key == Qt::Key_End;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget); combo && !combo->isEditable())
        return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
               key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End ||
               key == Qt::Key_Space || key == Qt::Key_F4;
    return false;
}

class ControlKeyFilter : public QObject
{
    Q_DISABLE_COPY_MOVE(ControlKeyFilter)

public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *key_event = static_cast<QKeyEvent *>(event);
        if (!widget || (key_event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
            !takes_key(widget, key_event->key()))
            return QObject::eventFilter(watched, event);
        if (type == QEvent::ShortcutOverride) {
            // Accepted: the key reaches the control instead of the shortcut map.
            event->accept();
            return true;
        }
        // A push button outside a dialog does nothing on Return: it presses it here.
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button && key_event->key() != Qt::Key_Space) {
            button->animateClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The words of a tooltip before its shortcut: "Ouvrir un dossier  Ctrl+O" names the button
// "Ouvrir un dossier", "Début (Home)" names it "Début".
QString name_from_tooltip(const QString &tooltip)
{
    QString name = tooltip;
    for (const QString &cut : {QStringLiteral("  "), QStringLiteral(" (")}) {
        const qsizetype at = name.indexOf(cut);
        if (at > 0)
            name.truncate(at);
    }
    return name.trimmed();
}

// The first plain letter of a menu title not taken by an earlier one ("Périphérique": p).
int mnemonic_key(const QString &title, QList<int> &taken)
{
    const QString plain = title.normalized(QString::NormalizationForm_D).toLower();
    for (const QChar c : plain) {
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            continue;
        const int key = Qt::Key_A + (c.unicode() - 'a');
        if (!taken.contains(key)) {
            taken << key;
            return key;
        }
    }
    return 0;
}

// The focus ring of the table and the tree: a border of their own would lie under their
// header and rows, so this transparent child covers the focused view and draws it on top.
class ViewFocusRing : public QWidget
{
    Q_DISABLE_COPY_MOVE(ViewFocusRing)

public:
    explicit ViewFocusRing(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    void follow(QWidget *view)
    {
        if (_view == view)
            return;
        if (_view)
            _view->removeEventFilter(this);
        _view = view;
        if (!view) {
            hide();
            return;
        }
        setParent(view);
        view->installEventFilter(this);
        setGeometry(view->rect());
        raise();
        show();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _view && event->type() == QEvent::Resize)
            setGeometry(_view->rect());
        if (watched == _view && event->type() == QEvent::ChildAdded)
            raise();
        return QWidget::eventFilter(watched, event);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QPen pen(COLORS.color(u"accent"), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QPointer<QWidget> _view;
};

} // namespace

QString MainWindow::play_button_name(PlaybackState state)
{
    return state == PlaybackState::Playing ? QStringLiteral("Pause") : QStringLiteral("Lecture");
}

void MainWindow::_build_accessibility()
{
    accessible::install_factory();

    // Names for what shows a symbol only; the tooltip stays the description.
    const QList<QPair<const char *, QString>> panel_names = {
        {"btn_rw", QStringLiteral("Début")},
        {"btn_rew", QStringLiteral("Reculer")},
        {"accent", play_button_name(player->state())},
        {"btn_fwd", QStringLiteral("Avancer")},
        {"btn_end", QStringLiteral("Fin")},
        {"seek_slider", QStringLiteral("Position de lecture")},
        {"vol_slider", QStringLiteral("Volume")},
        {"speed_box", QStringLiteral("Vitesse de lecture")},
    };
    for (const auto &[object_name, name] : panel_names)
        if (auto *widget = player->findChild<QWidget *>(QLatin1String(object_name)))
            widget->setAccessibleName(name);
    if (_tb_vol)
        _tb_vol->setAccessibleName(QStringLiteral("Volume"));
    accessible::set_spoken_value(player->findChild<QSlider *>(QStringLiteral("seek_slider")),
                                 QStringLiteral("time"));
    accessible::set_spoken_value(player->_vol_slider, QStringLiteral("percent"));
    accessible::set_spoken_value(_tb_vol, QStringLiteral("percent"));
    accessible::set_spoken_value(player->findChild<QComboBox *>(QStringLiteral("speed_box")),
                                 QStringLiteral("named"));
    if (_tb_play)
        _tb_play->setAccessibleName(play_button_name(player->state()));

    // Any other control that shows no word is named by its tooltip.
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (widget->focusPolicy() == Qt::NoFocus || !widget->accessibleName().isEmpty())
            continue;
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button && has_letter(button->text()))
            continue;
        const QString name = name_from_tooltip(widget->toolTip());
        if (has_letter(name))
            widget->setAccessibleName(name);
    }

    // The play buttons are named by what a press does now.
    connect(player->engine(), &PlaybackEngine::state_changed, this, [this](PlaybackState state) {
        const QString name = play_button_name(state);
        if (auto *button = player->findChild<QPushButton *>(QStringLiteral("accent")))
            button->setAccessibleName(name);
        if (_tb_play)
            _tb_play->setAccessibleName(name);
    });

    // The status bar's passing messages (saved, save failed, unreadable settings) are painted
    // only; as its description a screen reader hears of them.
    status_bar->setAccessibleName(QStringLiteral("Barre d'état"));
    QStatusBar *bar = status_bar;
    connect(bar, &QStatusBar::messageChanged, bar,
            [bar](const QString &message) { bar->setAccessibleDescription(message); });

    // The focus also moves while the window is being destroyed, when only its QWidget part is
    // left: the views are held here, not read through the window.
    auto *ring = new ViewFocusRing(this);
    ring->setObjectName(QStringLiteral("view_focus_ring"));
    connect(qApp, &QApplication::focusChanged, ring,
            [ring, table = QPointer<QWidget>(table),
             tree = QPointer<QWidget>(folder_tree)](QWidget *, QWidget *now) {
                ring->follow(now && (now == table || now == tree) ? now : nullptr);
            });

    // Keys the focused control uses go to it.
    auto *keys = new ControlKeyFilter(this);
    keys->setObjectName(QStringLiteral("control_key_filter"));
    for (QWidget *widget : findChildren<QWidget *>())
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QAbstractSlider *>(widget) ||
            qobject_cast<QComboBox *>(widget))
            widget->installEventFilter(keys);

    // Alt and the first free letter of its title open a menu; F10 the first one. The titles
    // keep their text.
    QList<int> taken;
    QAction *first_menu = nullptr;
    for (QAction *title : menuBar()->actions()) {
        if (!title->menu())
            continue;
        if (!first_menu)
            first_menu = title;
        if (const int key = mnemonic_key(title->text(), taken)) {
            auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(key)), this);
            connect(shortcut, &QShortcut::activated, this,
                    [this, title] { menuBar()->setActiveAction(title); });
        }
    }
    if (first_menu) {
        auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
        connect(f10, &QShortcut::activated, this,
                [this, first_menu] { menuBar()->setActiveAction(first_menu); });
    }

    // Tab visits the controls as they stand on screen: the toolbar from left to right, then
    // the tree, the table and the player panel from top to bottom.
    QList<QWidget *> order;
    if (auto *toolbar = findChild<QToolBar *>(QStringLiteral("toolbar")))
        for (QAction *action : toolbar->actions())
            if (QWidget *widget = toolbar->widgetForAction(action);
                widget && (widget->focusPolicy() & Qt::TabFocus))
                order << widget;
    QWidget *central = centralWidget();
    for (QWidget *widget = central->nextInFocusChain(); widget && widget != central;
         widget = widget->nextInFocusChain()) {
        if (central->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus))
            order << widget;
    }
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

bool MainWindow::_marks_on_play() const
{
    return json_truth(_settings.get(QStringLiteral("general.mark_on_play"), false));
}

void MainWindow::_mark_played(PlaybackState state)
{
    if (state != PlaybackState::Playing)
        return;
    const DictationFilePtr record = _mark_when_played.lock();
    _mark_when_played.reset();
    if (!record || record->status == DictationStatus::IN_PROGRESS || table->row_of(record) < 0)
        return;
    const DictationStatus from = record->status;
    record->status = DictationStatus::IN_PROGRESS;
    table->update_record(record);
    _note_status(record, from);
    _update_status_bar();
}
