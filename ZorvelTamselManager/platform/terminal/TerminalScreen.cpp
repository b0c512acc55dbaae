/*
 * Wraps a libvterm terminal and carries data both ways. Program output goes through the stream
 * reader into libvterm, whose callbacks update the cursor and ring the bell, while cells and row
 * text are read back from libvterm on demand. Keys go the other way: libvterm encodes them and
 * hands the bytes to the output callback. The callbacks run inside these calls and reach the
 * object through the pointer registered in the constructor, so it has to stay at one address.
 */
#include "TerminalScreen.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>

namespace {

// The colour is taken by value because libvterm converts it in place. Only after the conversion
// are the red, green and blue fields valid for a palette colour; 0x33, 0x66 and 0x99 then pack to
// 0x336699.
std::uint32_t rgb(const VTermScreen* screen, VTermColor colour) {
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return (std::uint32_t(colour.rgb.red) << 16) | (std::uint32_t(colour.rgb.green) << 8) |
           colour.rgb.blue;
}

VTermColor vtermColour(std::uint32_t value) {
    VTermColor colour;
    vterm_color_rgb(&colour, (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    return colour;
}

} // namespace

// libvterm takes plain function pointers, so these are static and find their object through
// `user`. Returning 1 tells libvterm the event was handled.
struct TerminalScreen::Callbacks {
    // Changed areas are not recorded, since cells are read straight from libvterm when they are
    // needed.
    static int damage(VTermRect, void*) { return 1; }
    // The position is stored as reported; cursor() brings it into range when it is read.
    static int moveCursor(VTermPos position, VTermPos, int visible, void* user) {
        auto* self = static_cast<TerminalScreen*>(user);
        self->m_cursor.row = position.row;
        self->m_cursor.column = position.col;
        self->m_cursor.visible = visible != 0;
        return 1;
    }
    static int property(VTermProp property, VTermValue* value, void* user) {
        auto* self = static_cast<TerminalScreen*>(user);
        if (property == VTERM_PROP_CURSORVISIBLE)
            self->m_cursor.visible = value->boolean != 0;
        // Titles, icon names, mouse modes and the rest have no place in the view.
        return 1;
    }
    static int bell(void* user) {
        auto* self = static_cast<TerminalScreen*>(user);
        // Calling an empty std::function throws, so an unset bell is skipped, as is an unset
        // output below.
        if (self->m_bell)
            self->m_bell();
        return 1;
    }
    static int resize(int, int, void*) { return 1; }
    static void output(const char* bytes, std::size_t length, void* user) {
        auto* self = static_cast<TerminalScreen*>(user);
        if (self->m_output)
            self->m_output(bytes, length);
    }

    // The entries follow the field order of libvterm's struct. libvterm keeps the pointer, so the
    // table must outlive every terminal, as a static one does.
    static constexpr VTermScreenCallbacks screen = {
        damage, nullptr, moveCursor, property,
        bell,   resize,  nullptr,    nullptr, // the view keeps no scrollback
    };
};

// Both sizes are at least 1. The limit is repeated for vterm_new because m_vterm is declared, and
// so initialised, before m_rows and m_columns.
TerminalScreen::TerminalScreen(int rows, int columns)
    : m_vterm(vterm_new(std::max(rows, 1), std::max(columns, 1))), m_rows(std::max(rows, 1)),
      m_columns(std::max(columns, 1)) {
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, Callbacks::output, this);
    m_screen = vterm_obtain_screen(m_vterm);
    vterm_screen_set_callbacks(m_screen, &Callbacks::screen, this);
    // Full-screen programs draw on the alternate screen and expect the first back when they end.
    vterm_screen_enable_altscreen(m_screen, 1);
    // libvterm needs this reset before its first input. The callbacks are already set, so cursor
    // changes it reports reach m_cursor.
    vterm_screen_reset(m_screen, 1);
    setDefaultColours(m_defaultForeground, m_defaultBackground);
}

TerminalScreen::~TerminalScreen() {
    // This frees the screen as well, which belongs to the terminal, so m_screen needs no call of
    // its own.
    vterm_free(m_vterm);
}

// The colours are kept here as well as in libvterm, because cell() uses these copies for
// default-coloured and out-of-range cells.
void TerminalScreen::setDefaultColours(std::uint32_t foreground, std::uint32_t background) {
    m_defaultForeground = foreground;
    m_defaultBackground = background;
    const VTermColor fg = vtermColour(foreground);
    const VTermColor bg = vtermColour(background);
    vterm_state_set_default_colors(vterm_obtain_state(m_vterm), &fg, &bg);
}

void TerminalScreen::feed(const char* bytes, std::size_t length) {
    if (length == 0)
        return;
    // libvterm 0.1.4 copies an unfinished string sequence with strncpy, which can read past the
    // end of the bytes it was given until it meets a NUL: it only ever gets a terminated copy
    // (std::string keeps one), of the bytes the reader keeps.
    m_input.clear();
    // The reader decides which bytes reach m_input, and it may leave it empty; libvterm is then
    // not called.
    m_stream.feed(bytes, length, &m_input);
    if (!m_input.empty())
        vterm_input_write(m_vterm, m_input.c_str(), m_input.size());
    vterm_screen_flush_damage(m_screen);
}

void TerminalScreen::resize(int rows, int columns) {
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    // Compared after the limits are applied, so asking a 1 by 80 screen for 0 by 80 changes
    // nothing.
    if (rows == m_rows && columns == m_columns)
        return;
    m_rows = rows;
    m_columns = columns;
    vterm_set_size(m_vterm, rows, columns);
    vterm_screen_flush_damage(m_screen);
}

void TerminalScreen::key(VTermKey key, VTermModifier modifiers) {
    // Nothing is returned: the encoded bytes leave through Callbacks::output during the call.
    vterm_keyboard_key(m_vterm, key, modifiers);
}

void TerminalScreen::character(char32_t character, VTermModifier modifiers) {
    vterm_keyboard_unichar(m_vterm, character, modifiers);
}

TerminalScreen::Cursor TerminalScreen::cursor() const {
    Cursor cursor = m_cursor;
    // Sizes are at least 1, so the upper bound is never below 0, as std::clamp requires. On 80
    // columns, -1 becomes 0 and 80 becomes 79.
    cursor.row = std::clamp(cursor.row, 0, m_rows - 1);
    cursor.column = std::clamp(cursor.column, 0, m_columns - 1);
    return cursor;
}

TerminalCell TerminalScreen::cell(int row, int column) const {
    TerminalCell result;
    VTermScreenCell cell;
    // A position off the screen gives a blank cell of width 1 in the default colours, and the
    // range test runs before libvterm is asked.
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns ||
        !vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell)) {
        result.foreground = m_defaultForeground;
        result.background = m_defaultBackground;
        return result;
    }
    // A cell can hold a base character and its combining marks, such as "e" and U+0301. The list
    // ends at a zero or, when full, at the array's end, so both are tested.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
        const char32_t c = cell.chars[i];
        // libvterm marks the cell a wide character covers with (uint32_t)-1.
        if (c == char32_t(-1))
            break;
        result.text += QString::fromUcs4(&c, 1);
    }
    const bool covered = cell.chars[0] == uint32_t(-1);
    result.width = covered ? 0 : cell.width;
    // Cells keep the default colours of the moment they were written; the flag says to use
    // today's, so a change of appearance reaches text already on the screen.
    result.foreground =
        VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? m_defaultForeground : rgb(m_screen, cell.fg);
    result.background =
        VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? m_defaultBackground : rgb(m_screen, cell.bg);
    // A reversed cell shows the text colour behind it, so its background must be painted even if
    // the program asked for no colour.
    result.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse;
    // Swapped only once both colours are resolved: default black on white becomes white on black.
    if (cell.attrs.reverse)
        std::swap(result.foreground, result.background);
    result.bold = cell.attrs.bold;
    result.italic = cell.attrs.italic;
    result.underline = cell.attrs.underline != VTERM_UNDERLINE_OFF;
    result.strike = cell.attrs.strike;
    return result;
}

QString TerminalScreen::rowText(int row) const {
    if (row < 0 || row >= m_rows)
        return QString();
    // UTF-8 needs at most four bytes a character, so this fits a row whose cells are all full. The
    // buffer starts uninitialised and must be cut to the length libvterm returns.
    QByteArray text(m_columns * 4 * VTERM_MAX_CHARS_PER_CELL, Qt::Uninitialized);
    const std::size_t length = vterm_screen_get_text(
        m_screen, text.data(), std::size_t(text.size()), VTermRect{row, row + 1, 0, m_columns});
    text.truncate(qsizetype(length));
    QString result = QString::fromUtf8(text);
    // Only trailing spaces go; inner and leading ones stay, so the remaining text keeps its place
    // in the row.
    while (!result.isEmpty() && result.back() == QLatin1Char(' '))
        result.chop(1);
    return result;
}

QStringList TerminalScreen::visibleRows() const {
    QStringList rows;
    rows.reserve(m_rows);
    // Blank rows stay in the list as empty strings, so an index in it is also the screen row.
    for (int row = 0; row < m_rows; ++row)
        rows << rowText(row);
    return rows;
}
