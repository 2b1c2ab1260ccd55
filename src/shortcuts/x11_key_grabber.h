#pragma once

#include "key_names.h"

#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <cstdint>

struct xcb_connection_t;

// Global shortcuts of an X11 session: passive key grabs on the root window, so the keys reach
// this program whichever window has the focus. Each key is grabbed under every state of
// Caps Lock and Num Lock; all grabs are released when the grabber goes.
class X11KeyGrabber : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(X11KeyGrabber)

public:
    // Works on the application's own X connection; without one (another platform) it does
    // nothing and available() is false.
    explicit X11KeyGrabber(QObject *parent = nullptr);
    ~X11KeyGrabber() override;

    bool available() const { return _connection != nullptr; }

    // Releases the previous grabs and grabs these keys (action name, key); returns the names
    // whose key another program holds, which are left out. A change of keyboard layout grabs
    // them again where they now are.
    QStringList set_keys(const QList<QPair<QString, QKeySequence>> &keys);
    void release_all();
    // Whether another program holds this key (a grab tried and let go at once). A key this
    // grabber holds is not taken.
    bool taken_by_other(const QKeySequence &sequence);
    // The action names whose keys are grabbed now.
    QStringList grabbed() const;

    bool nativeEventFilter(const QByteArray &event_type, void *message, qintptr *result) override;

Q_SIGNALS:
    // Queued from the event filter: the action whose key was pressed.
    void activated(const QString &name);

private:
    struct Grab
    {
        QString name;
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
    };
    struct Place
    {
        std::uint8_t keycode = 0;
        int level = 0; // 0 plain, 1 with Shift
    };
    Place _place_of(std::uint32_t keysym) const;
    void _read_keyboard();
    // Grabs all variants of one key; false (and nothing kept) when another client holds it.
    bool _grab(std::uint8_t keycode, std::uint16_t modifiers);
    void _ungrab(std::uint8_t keycode, std::uint16_t modifiers);
    void _sync();
    bool _resolve(const QKeySequence &sequence, std::uint8_t *keycode,
                  std::uint16_t *modifiers) const;

    xcb_connection_t *_connection = nullptr;
    std::uint32_t _root = 0;
    std::uint16_t _numlock = 0;
    std::uint8_t _min_keycode = 0;
    int _per_keycode = 0;
    QList<std::uint32_t> _keysyms;
    QList<Grab> _grabs;
    QList<QPair<QString, QKeySequence>> _keys; // as last asked for, grabbed again on a new layout
};
