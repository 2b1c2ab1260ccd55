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

private:
    void *_dpy = nullptr;
    unsigned long _window = 0;
};
