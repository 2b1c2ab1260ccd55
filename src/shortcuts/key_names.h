#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// A key as the X server names it: a keysym and a core modifier mask.
struct X11Key
{
    std::uint32_t keysym = 0;
    std::uint16_t modifiers = 0;

    bool operator==(const X11Key &) const = default;
};

// Core X11 modifier bits.
inline constexpr std::uint16_t X11_SHIFT = 1;
inline constexpr std::uint16_t X11_LOCK = 2;
inline constexpr std::uint16_t X11_CONTROL = 4;
inline constexpr std::uint16_t X11_MOD1 = 8;  // Alt
inline constexpr std::uint16_t X11_MOD4 = 64; // Super

// The keysym and modifiers of a Qt key combination; nothing for a key with no keysym, or for
// a combination of modifiers alone.
std::optional<X11Key> x11_key_for(QKeyCombination combination);
// The first key of a sequence; nothing when it is empty or has several keys (a global
// shortcut is one chord).
std::optional<X11Key> x11_key_for(const QKeySequence &sequence);

// The modifier masks one grab needs so that the key acts whatever the state of Caps Lock and
// Num Lock (`numlock` is the mask the keyboard gives Num Lock, 0 when it has none).
QList<std::uint16_t> grab_variants(std::uint16_t modifiers, std::uint16_t numlock);

// The key as a GTK accelerator, "<Control><Alt>p", the form GNOME keybindings take; empty when
// the sequence has no X11 key.
QString gtk_accelerator(const QKeySequence &sequence);
