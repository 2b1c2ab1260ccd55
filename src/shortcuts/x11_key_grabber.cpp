/*
 * Grabs chosen keys on the X server's root window and emits activated() with the name of the one
 * pressed. set_keys turns each sequence into a key code and modifiers through a cached copy of the
 * keyboard map, grabs it in every lock state and records it in _grabs, which nativeEventFilter
 * compares with incoming key events. When the keyboard mapping changes, the sequences remembered
 * in _keys are set again. Without an X11 connection _connection stays null, and setting, releasing
 * or testing keys does nothing.
 */
#include "x11_key_grabber.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

constexpr std::uint8_t BAD_ACCESS = 10;

// xcb allocates replies and errors with malloc, so they must be released with free, not delete.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

X11KeyGrabber::X11KeyGrabber(QObject *parent) : QObject(parent)
{
    // Null on other platforms, such as Wayland. The connection belongs to Qt and is only borrowed,
    // so it is never closed here.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    _connection = x11->connection();
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // With no screen there is no root window to grab on; a null connection makes the other methods
    // treat this as no X11 at all.
    if (!screens.rem) {
        _connection = nullptr;
        return;
    }
    _root = screens.data->root;
    _read_keyboard();
    qGuiApp->installNativeEventFilter(this);
}

X11KeyGrabber::~X11KeyGrabber()
{
    // The event filter needs no removal here, as its Qt base class removes it on destruction.
    release_all();
}

void X11KeyGrabber::_read_keyboard()
{
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    _min_keycode = setup->min_keycode;
    // Key codes lie between 8 and 255, so the count is at most 248 and fits the byte it is cast
    // to.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        _connection, xcb_get_keyboard_mapping(_connection, setup->min_keycode, std::uint8_t(count)),
        nullptr));
    // Reset before the reply is looked at, so that after a failed request _place_of finds nothing
    // instead of using an old map.
    _keysyms.clear();
    _per_keycode = 0;
    if (mapping) {
        _per_keycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int n = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        for (int i = 0; i < n; ++i)
            _keysyms.append(syms[i]);
    }
    // Which modifier bit Num Lock sets on this keyboard.
    _numlock = 0;
    // Relies on the keysyms stored just above.
    const Place numlock = _place_of(XKB_KEY_Num_Lock);
    Reply<xcb_get_modifier_mapping_reply_t> mods(xcb_get_modifier_mapping_reply(
        _connection, xcb_get_modifier_mapping(_connection), nullptr));
    if (mods && numlock.keycode) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mods.get());
        const int per = mods->keycodes_per_modifier;
        // The reply holds eight rows of `per` key codes, one row per modifier bit. Num Lock found
        // in row 4 gives 1 << 4 = 16.
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < per; ++i)
                if (codes[mod * per + i] == numlock.keycode)
                    _numlock = std::uint16_t(1 << mod);
    }
}

X11KeyGrabber::Place X11KeyGrabber::_place_of(std::uint32_t keysym) const
{
    if (_per_keycode <= 0)
        return {};
    // Each key code owns a row of _per_keycode keysyms, the first plain and the second with Shift.
    // The plain column is searched through before the shifted one, so a sign available on both is
    // taken without Shift. With a lowest code of 8 and 7 keysyms per key, index 112 is code 8 + 16
    // = 24. Key code 0 in the result means not found.
    const int levels = std::min(_per_keycode, 2);
    for (int level = 0; level < levels; ++level)
        for (qsizetype i = 0; i + level < _keysyms.size(); i += _per_keycode)
            if (_keysyms[i + level] == keysym)
                return {std::uint8_t(_min_keycode + i / _per_keycode), level};
    return {};
}

// The outputs are written only when the result is true.
bool X11KeyGrabber::_resolve(const QKeySequence &sequence, std::uint8_t *keycode,
                             std::uint16_t *modifiers) const
{
    const std::optional<X11Key> key = x11_key_for(sequence);
    if (!key)
        return false;
    const Place place = _place_of(key->keysym);
    if (!place.keycode)
        return false;
    *keycode = place.keycode;
    // A sign reached with Shift on this keyboard ("?") is that key with Shift held.
    *modifiers = std::uint16_t(key->modifiers | (place.level == 1 ? X11_SHIFT : 0));
    return true;
}

bool X11KeyGrabber::_grab(std::uint8_t keycode, std::uint16_t modifiers)
{
    // All requests are sent before the first answer is awaited, which saves a wait per mask.
    QList<xcb_void_cookie_t> cookies;
    const QList<std::uint16_t> masks = grab_variants(modifiers, _numlock);
    for (std::uint16_t mask : masks)
        // Not owner events: the key comes to the root window's grab even over this program's
        // own windows, so it acts once, as the global action.
        cookies.append(xcb_grab_key_checked(_connection, 0, _root, mask, keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        // Each cookie is checked even after a refusal, since an unread error would stay queued on
        // the connection.
        Reply<xcb_generic_error_t> error(xcb_request_check(_connection, cookie));
        if (error && error->error_code == BAD_ACCESS)
            taken = true;
    }
    // Some masks may have been granted before another was refused; they are given back so that the
    // key does not act in some lock states only.
    if (taken)
        _ungrab(keycode, modifiers);
    return !taken;
}

void X11KeyGrabber::_ungrab(std::uint8_t keycode, std::uint16_t modifiers)
{
    // Only this client's own grabs are released: another's stay as they are.
    for (std::uint16_t mask : grab_variants(modifiers, _numlock))
        xcb_ungrab_key(_connection, keycode, _root, mask);
    // xcb buffers requests, so without the flush the releases could wait until something else is
    // sent.
    xcb_flush(_connection);
}

QStringList X11KeyGrabber::set_keys(const QList<QPair<QString, QKeySequence>> &keys)
{
    // Must come before _read_keyboard, because the release has to use the Num Lock mask the grabs
    // were made with, and before _keys is set, because it clears _keys.
    release_all();
    _keys = keys;
    QStringList refused;
    if (!_connection)
        return refused;
    _read_keyboard();
    for (const auto &[name, sequence] : keys) {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        // A key this keyboard lacks is skipped without being reported as refused. It stays in
        // _keys, so a later mapping change tries it again.
        if (!_resolve(sequence, &keycode, &modifiers))
            continue;
        bool twice = false;
        for (const Grab &grab : std::as_const(_grabs))
            twice = twice || (grab.keycode == keycode && grab.modifiers == modifiers);
        // Different sequences can resolve to one key: where "?" needs Shift, "?" and Shift+"?" are
        // the same grab. The first name keeps it.
        if (twice)
            continue;
        if (_grab(keycode, modifiers))
            _grabs.append({name, keycode, modifiers});
        else
            refused.append(name);
    }
    return refused;
}

void X11KeyGrabber::release_all()
{
    if (!_connection)
        return;
    // Forgetting the sequences too means nothing is left to grab again later.
    _keys.clear();
    const QList<Grab> grabs = std::exchange(_grabs, {});
    for (const Grab &grab : grabs)
        _ungrab(grab.keycode, grab.modifiers);
    _sync();
}

void X11KeyGrabber::_sync()
{
    // A round trip: the server has taken the releases before another program asks for a key.
    std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

bool X11KeyGrabber::taken_by_other(const QKeySequence &sequence)
{
    if (!_connection)
        return false;
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
    if (!_resolve(sequence, &keycode, &modifiers))
        return false;
    // A key held by this object is not taken by another, and leaving here also keeps the trial
    // below from releasing it.
    for (const Grab &grab : std::as_const(_grabs))
        if (grab.keycode == keycode && grab.modifiers == modifiers)
            return false;
    // The server has no query for grabs, so the key is grabbed on trial and given back at once.
    if (!_grab(keycode, modifiers))
        return true;
    _ungrab(keycode, modifiers);
    _sync();
    return false;
}

QStringList X11KeyGrabber::grabbed() const
{
    // Lists only what was really grabbed; refused, missing and repeated keys are absent.
    QStringList names;
    for (const Grab &grab : _grabs)
        names.append(grab.name);
    return names;
}

bool X11KeyGrabber::nativeEventFilter(const QByteArray &event_type, void *message, qintptr *)
{
    if (_grabs.isEmpty() || event_type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off to get the type.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        // Another keyboard layout: the same keys now sit on other key codes. Grabbed again
        // from the event loop; the toolkit takes the event too.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Keys may have been released before this queued call runs. The list is copied
                // because set_keys takes a reference and clears _keys before reading it.
                if (!_grabs.isEmpty())
                    set_keys(QList<QPair<QString, QKeySequence>>(_keys));
            },
            Qt::QueuedConnection);
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout, so a single cast serves both.
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (key->event != _root)
        return false;
    // The low eight bits are the modifiers; mouse buttons and layout group lie above them.
    // Ctrl+Alt with Caps Lock and a Num Lock mask of 16 arrives as 30 and is reduced to 12, the
    // value stored in _grabs.
    const auto state = std::uint16_t(key->state & 0xff & ~(X11_LOCK | _numlock));
    for (const Grab &grab : std::as_const(_grabs)) {
        if (grab.keycode != key->detail || grab.modifiers != state)
            continue;
        // Run from the event loop: an action may open a message box, which must not spin an
        // event loop inside the toolkit's event reading.
        if (type == XCB_KEY_PRESS)
            QMetaObject::invokeMethod(
                this, [this, name = grab.name] { emit activated(name); }, Qt::QueuedConnection);
        // The release is swallowed as well, so the toolkit sees neither half of the key, though
        // only the press acts. The name was copied into the queued call because _grabs may change
        // before it runs.
        return true;
    }
    return false;
}
