/*
 * Plays a second X client with its own connection and a small window, so that focus, key grabs and
 * keyboard changes come from outside the code under test. Xlib queues requests and reports errors
 * late, so the methods that change something sync with the server before they return or judge a
 * result. A moved key is remembered and put back by the destructor before the connection closes.
 */
#include "other_x_client.h"

#include <X11/Xlib.h>

namespace {

// Xlib's error handler takes no user data, so the count is global; grab resets it before use.
int g_errors = 0;
int count_error(Display *, XErrorEvent *)
{
    ++g_errors;
    return 0;
}

Display *display(void *dpy)
{
    return static_cast<Display *>(dpy);
}

KeyCode keycode(Display *dpy, const QString &key)
{
    return XKeysymToKeycode(dpy, XStringToKeysym(key.toLatin1().constData()));
}

} // namespace

OtherClient::OtherClient() : _dpy(XOpenDisplay(nullptr))
{
    Display *dpy = display(_dpy);
    if (!dpy)
        return;
    XSetWindowAttributes attrs{};
    // Keeps window managers from placing or framing the window.
    attrs.override_redirect = True;
    _window = XCreateWindow(dpy, DefaultRootWindow(dpy), 10, 10, 200, 100, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
    XSelectInput(dpy, _window, KeyPressMask);
    XMapRaised(dpy, _window);
    XSync(dpy, False);
}

OtherClient::~OtherClient()
{
    Display *dpy = display(_dpy);
    if (!dpy)
        return;
    _restore_keys();
    XDestroyWindow(dpy, _window);
    XCloseDisplay(dpy);
}

void OtherClient::focus()
{
    XSetInputFocus(display(_dpy), _window, RevertToParent, CurrentTime);
    XSync(display(_dpy), False);
}

bool OtherClient::has_focus() const
{
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display(_dpy), &focused, &revert);
    return focused == _window;
}

bool OtherClient::grab(const QString &key, bool keep)
{
    Display *dpy = display(_dpy);
    const KeyCode code = keycode(dpy, key);
    auto *old = XSetErrorHandler(count_error);
    g_errors = 0;
    XGrabKey(dpy, code, ControlMask | Mod1Mask, DefaultRootWindow(dpy), False, GrabModeAsync,
             GrabModeAsync);
    // A refused grab comes back as an asynchronous error; the sync makes it arrive while
    // count_error is still installed.
    XSync(dpy, False);
    const bool got = g_errors == 0;
    if (got && !keep)
        XUngrabKey(dpy, code, ControlMask | Mod1Mask, DefaultRootWindow(dpy));
    XSync(dpy, False);
    XSetErrorHandler(old);
    return got;
}

int OtherClient::presses(const QString &key)
{
    Display *dpy = display(_dpy);
    XSync(dpy, False);
    const KeyCode code = keycode(dpy, key);
    int n = 0;
    // Empties the whole queue, so presses of other keys are dropped and a second call starts from
    // zero. The comparison ignores modifiers.
    while (XPending(dpy)) {
        XEvent event;
        XNextEvent(dpy, &event);
        n += event.type == KeyPress && event.xkey.keycode == code;
    }
    return n;
}

bool OtherClient::move_key(const QString &key)
{
    Display *dpy = display(_dpy);
    const KeyCode from = keycode(dpy, key);
    int min = 0, max = 0;
    XDisplayKeycodes(dpy, &min, &max);
    int per = 0;
    KeySym *map = XGetKeyboardMapping(dpy, KeyCode(min), max - min + 1, &per);
    if (!map || !from)
        return false;
    int spare = 0;
    for (int code = max; code >= min && !spare; --code) {
        bool empty = true;
        // The map holds per symbols for each code: with min 8 and per 7, code 10 starts at index
        // 14.
        for (int i = 0; i < per; ++i)
            empty = empty && map[(code - min) * per + i] == NoSymbol;
        if (empty)
            spare = code;
    }
    // Copied before XFree releases the map.
    _moved_syms[0] = map[(from - min) * per];
    _moved_syms[1] = per > 1 ? map[(from - min) * per + 1] : NoSymbol;
    XFree(map);
    if (!spare)
        return false;
    KeySym syms[2] = {_moved_syms[0], _moved_syms[1]};
    XChangeKeyboardMapping(dpy, spare, 2, syms, 1);
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(dpy, from, 2, none, 1);
    XSync(dpy, False);
    _moved_from = from;
    _moved_to = spare;
    return true;
}

void OtherClient::_restore_keys()
{
    // Zero means that nothing was moved, or that it has been put back.
    if (!_moved_from)
        return;
    Display *dpy = display(_dpy);
    KeySym syms[2] = {_moved_syms[0], _moved_syms[1]};
    XChangeKeyboardMapping(dpy, _moved_from, 2, syms, 1);
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(dpy, _moved_to, 2, none, 1);
    XSync(dpy, False);
    _moved_from = 0;
}
