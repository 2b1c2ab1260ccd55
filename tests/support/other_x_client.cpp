#include "other_x_client.h"

#include <X11/Xlib.h>

namespace {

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
    while (XPending(dpy)) {
        XEvent event;
        XNextEvent(dpy, &event);
        n += event.type == KeyPress && event.xkey.keycode == code;
    }
    return n;
}
