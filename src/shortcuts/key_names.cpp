/*
 * Translates Qt key sequences into X11 keysyms with modifier masks, and those into GTK accelerator
 * text. The sequence form of x11_key_for accepts single chords and passes them to the combination
 * form, which finds the keysym through keysym_for and then adds the modifier bits. gtk_accelerator
 * starts from the same result, so a key without a keysym has no accelerator either. grab_variants
 * stands apart and works on masks alone.
 */
#include "key_names.h"

#include <QChar>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace {

struct Named
{
    int qt;
    std::uint32_t keysym;
};

// Keys outside the printable range, which have keysyms of their own.
constexpr Named NAMED_KEYS[] = {
    {Qt::Key_Escape, XKB_KEY_Escape},
    {Qt::Key_Tab, XKB_KEY_Tab},
    {Qt::Key_Backspace, XKB_KEY_BackSpace},
    {Qt::Key_Return, XKB_KEY_Return},
    {Qt::Key_Enter, XKB_KEY_KP_Enter},
    {Qt::Key_Insert, XKB_KEY_Insert},
    {Qt::Key_Delete, XKB_KEY_Delete},
    {Qt::Key_Pause, XKB_KEY_Pause},
    {Qt::Key_Print, XKB_KEY_Print},
    {Qt::Key_Home, XKB_KEY_Home},
    {Qt::Key_End, XKB_KEY_End},
    {Qt::Key_Left, XKB_KEY_Left},
    {Qt::Key_Up, XKB_KEY_Up},
    {Qt::Key_Right, XKB_KEY_Right},
    {Qt::Key_Down, XKB_KEY_Down},
    {Qt::Key_PageUp, XKB_KEY_Prior},
    {Qt::Key_PageDown, XKB_KEY_Next},
    {Qt::Key_Menu, XKB_KEY_Menu},
    {Qt::Key_MediaPlay, XKB_KEY_XF86AudioPlay},
    {Qt::Key_MediaPause, XKB_KEY_XF86AudioPause},
    {Qt::Key_MediaTogglePlayPause, XKB_KEY_XF86AudioPlay},
    {Qt::Key_MediaStop, XKB_KEY_XF86AudioStop},
    {Qt::Key_MediaPrevious, XKB_KEY_XF86AudioPrev},
    {Qt::Key_MediaNext, XKB_KEY_XF86AudioNext},
    {Qt::Key_AudioRewind, XKB_KEY_XF86AudioRewind},
    {Qt::Key_AudioForward, XKB_KEY_XF86AudioForward},
    {Qt::Key_VolumeUp, XKB_KEY_XF86AudioRaiseVolume},
    {Qt::Key_VolumeDown, XKB_KEY_XF86AudioLowerVolume},
    {Qt::Key_VolumeMute, XKB_KEY_XF86AudioMute},
};

// Tries the function keys, then the table, then the printable range. Function keys are consecutive
// in both numberings, so an offset is enough: Key_F3 is two past Key_F1 and gives XKB_KEY_F1 + 2.
std::optional<std::uint32_t> keysym_for(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return std::uint32_t(XKB_KEY_F1 + (key - Qt::Key_F1));
    for (const Named &named : NAMED_KEYS)
        if (named.qt == key)
            return named.keysym;
    // Printable keys: Qt names letters by their capital, X by the small letter the key gives.
    if (key >= 0x20 && key < 0x110000 && key < Qt::Key_Escape) {
        // Qt::Key_P is 0x50 and lowers to 0x70, the keysym of p. A key without a small form, such
        // as a digit, passes unchanged.
        const char32_t lower = QChar::toLower(char32_t(key));
        const xkb_keysym_t keysym = xkb_utf32_to_keysym(lower);
        if (keysym != XKB_KEY_NoSymbol)
            return std::uint32_t(keysym);
    }
    return std::nullopt;
}

} // namespace

std::optional<X11Key> x11_key_for(QKeyCombination combination)
{
    const int key = combination.key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
        key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0)
        return std::nullopt;
    const std::optional<std::uint32_t> keysym = keysym_for(key);
    if (!keysym)
        return std::nullopt;
    X11Key out;
    out.keysym = *keysym;
    // Only these four modifiers are carried over. The keypad flag is dropped, so a keypad digit
    // gives the same result as the digit of the main row. Ctrl+Alt gives 4 + 8 = 12.
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    if (mods & Qt::ShiftModifier)
        out.modifiers |= X11_SHIFT;
    if (mods & Qt::ControlModifier)
        out.modifiers |= X11_CONTROL;
    if (mods & Qt::AltModifier)
        out.modifiers |= X11_MOD1;
    if (mods & Qt::MetaModifier)
        out.modifiers |= X11_MOD4;
    return out;
}

std::optional<X11Key> x11_key_for(const QKeySequence &sequence)
{
    if (sequence.count() != 1)
        return std::nullopt;
    return x11_key_for(sequence[0]);
}

// The X server matches a grab's modifiers exactly, so each lock state needs a mask of its own.
// Modifiers 12 with a Num Lock mask of 16 give 12, 14, 28 and 30; with no Num Lock mask the
// repeats are dropped and 12 and 14 remain.
QList<std::uint16_t> grab_variants(std::uint16_t modifiers, std::uint16_t numlock)
{
    QList<std::uint16_t> masks;
    for (std::uint16_t extra :
         {std::uint16_t(0), X11_LOCK, numlock, std::uint16_t(X11_LOCK | numlock)}) {
        const auto mask = std::uint16_t(modifiers | extra);
        if (!masks.contains(mask))
            masks.append(mask);
    }
    return masks;
}

QString gtk_accelerator(const QKeySequence &sequence)
{
    const std::optional<X11Key> key = x11_key_for(sequence);
    if (!key)
        return {};
    char name[64] = {};
    // A result of zero or less means no name could be written. Keysym names are plain ASCII, so
    // the Latin-1 conversion below loses nothing.
    if (xkb_keysym_get_name(key->keysym, name, sizeof name) <= 0)
        return {};
    QString text;
    // The order is fixed, so equal keys give equal text: Ctrl+Shift+P becomes "<Shift><Control>p".
    if (key->modifiers & X11_SHIFT)
        text += QStringLiteral("<Shift>");
    if (key->modifiers & X11_CONTROL)
        text += QStringLiteral("<Control>");
    if (key->modifiers & X11_MOD1)
        text += QStringLiteral("<Alt>");
    if (key->modifiers & X11_MOD4)
        text += QStringLiteral("<Super>");
    return text + QString::fromLatin1(name);
}
