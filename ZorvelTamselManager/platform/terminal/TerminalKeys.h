#pragma once

#include <QString>

#include <vterm_keycodes.h>

#include <optional>
#include <string>

// What a key press sends to the program: a named key (arrows, Enter, Tab, function keys) or the
// characters it types, each with the modifiers that still apply. Shift is already part of typed
// text; Control and Alt are not, so Ctrl+C becomes the character "c" with Control, which the
// terminal turns into the byte the program expects.
struct TerminalKeyPress {
    std::optional<VTermKey> key;
    std::u32string characters;
    VTermModifier modifiers = VTERM_MOD_NONE;

    bool isEmpty() const { return !key && characters.empty(); }
};

namespace TerminalKeys {

// `key` is a Qt::Key, `modifiers` Qt::KeyboardModifiers, `text` the text Qt gives the press.
// An empty result: the press sends nothing (a lone modifier, a key with no meaning to a terminal).
TerminalKeyPress translate(int key, int modifiers, const QString& text);

} // namespace TerminalKeys
