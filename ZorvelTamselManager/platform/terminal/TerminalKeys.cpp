#include "TerminalKeys.h"

#include <QList>
#include <Qt>

namespace {

std::optional<VTermKey> namedKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return std::nullopt;
}

} // namespace

TerminalKeyPress TerminalKeys::translate(int key, int modifiers, const QString& text) {
    TerminalKeyPress press;
    int mods = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        mods |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        mods |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        mods |= VTERM_MOD_CTRL;

    if (std::optional<VTermKey> named = namedKey(key)) {
        // Qt reports Shift+Tab as its own key, sometimes without Shift.
        if (key == Qt::Key_Backtab)
            mods |= VTERM_MOD_SHIFT;
        press.key = named;
        press.modifiers = VTermModifier(mods);
        return press;
    }

    // Control with a printable key: the key's own character, which the terminal encodes
    // (Ctrl+C is 0x03), whatever text the keyboard layout made of it.
    if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        char32_t c = char32_t(key);
        if (c >= U'A' && c <= U'Z')
            c += U'a' - U'A';
        press.characters.push_back(c);
        press.modifiers = VTermModifier(mods & ~VTERM_MOD_SHIFT);
        return press;
    }

    for (const char32_t c : text.toUcs4()) {
        // Control characters in the text are the layout's rendering of keys handled above.
        if (c < 0x20 || c == 0x7f)
            continue;
        press.characters.push_back(c);
    }
    // Shift has already chosen the characters.
    press.modifiers = VTermModifier(mods & ~VTERM_MOD_SHIFT);
    return press;
}
