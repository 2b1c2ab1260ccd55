#pragma once

#include <QString>

// Another program on the test's X server, with its own connection: a window it can focus,
// and key grabs of its own. Keys are named as X names them ("p", "F9", "space").
class OtherClient
{
public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool ok() const { return _dpy != nullptr; }
    void focus();
    bool has_focus() const;
    // Grabs Ctrl+Alt+key on the root window, kept when `keep`; false when another client
    // holds it.
    bool grab(const QString &key, bool keep = false);
    // Presses of this key that reached this client's window (Ctrl and Alt themselves come to
    // it, as to any focused window).
    int presses(const QString &key);
    // Moves a key's symbols to an unused key code, as a new keyboard layout does; false when
    // there is none. The keyboard is put back as it was when the client goes.
    bool move_key(const QString &key);

private:
    void _restore_keys();
    int _moved_from = 0;
    int _moved_to = 0;
    unsigned long _moved_syms[2] = {0, 0};

    void *_dpy = nullptr;
    unsigned long _window = 0;
};
