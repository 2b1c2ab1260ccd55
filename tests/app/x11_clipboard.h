/*
 * Reads the clipboard through a separate X connection, so the text has to travel through the
 * server as it would to another program. Failures come back as bracketed markers rather than as an
 * error. The wait sleeps without running a Qt event loop, so an owner living in the calling thread
 * cannot answer meanwhile.
 */
#pragma once

#include <QString>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

// The CLIPBOARD text as another program pastes it: asked of its owner over the X server.
inline QString x11_clipboard_text(int timeout_ms = 3000)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return QStringLiteral("<no display>");
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom target = XInternAtom(dpy, "QUILLORY_TEST_PASTE", False);
    // The owner is asked to store the text as UTF-8 in the target property of this window, then to
    // announce it with SelectionNotify.
    XConvertSelection(dpy, clipboard, utf8, target, window, CurrentTime);
    XFlush(dpy);
    QString text = QStringLiteral("<no answer>");
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        XEvent event;
        if (XCheckTypedWindowEvent(dpy, window, SelectionNotify, &event)) {
            text = QStringLiteral("<empty>");
            // None means the owner refused or there is none, which leaves "<empty>".
            if (event.xselection.property != None) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char *data = nullptr;
                // The length counts 32-bit units, so at most 16384 bytes are read; True deletes
                // the property once it is read to its end.
                XGetWindowProperty(dpy, window, target, 0, 4096, True, AnyPropertyType, &type,
                                   &format, &count, &after, &data);
                if (data) {
                    text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
                    XFree(data);
                }
            }
            break;
        }
        usleep(10000);
    }
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
    return text;
}
