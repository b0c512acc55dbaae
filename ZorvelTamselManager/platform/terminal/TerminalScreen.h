#pragma once

#include "TerminalStreamReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vterm_keycodes.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct VTerm;
struct VTermScreen;

// One cell as it is drawn: its characters and its colours with reverse video already applied.
struct TerminalCell {
    QString text;                 // empty for a blank cell
    int width = 1;                // 2 for a wide character, 0 for the cell a wide character covers
    std::uint32_t foreground = 0; // 0xRRGGBB
    std::uint32_t background = 0; // 0xRRGGBB
    bool defaultBackground = true;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
};

// The terminal's screen: libvterm's state fed with what the program writes, read back as cells
// and rows of text, with the program's bracketed-paste mode beside it. Knows nothing of processes
// or widgets; what the terminal answers (keys, reports) leaves through the output callback.
class TerminalScreen {
public:
    using Output = std::function<void(const char* bytes, std::size_t length)>;

    struct Cursor {
        int row = 0;
        int column = 0;
        bool visible = true;
    };

    TerminalScreen(int rows, int columns);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void setOutput(Output output) { m_output = std::move(output); }
    void setBell(std::function<void()> bell) { m_bell = std::move(bell); }
    // The colours of text and background where the program asks for none.
    void setDefaultColours(std::uint32_t foreground, std::uint32_t background);

    // What the program wrote.
    void feed(const char* bytes, std::size_t length);
    void resize(int rows, int columns);

    // Keys and characters as the keyboard sends them, encoded for the program's current modes.
    void key(VTermKey key, VTermModifier modifiers);
    void character(char32_t character, VTermModifier modifiers);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    // Always a cell of the screen: libvterm 0.1.4 can report a column of -1.
    Cursor cursor() const;
    bool bracketedPaste() const { return m_stream.on(); }
    TerminalCell cell(int row, int column) const;
    // The text of one visible row, without trailing blanks.
    QString rowText(int row) const;
    QStringList visibleRows() const;

private:
    struct Callbacks; // libvterm's callbacks, which reach the members below
    friend struct Callbacks;

    VTerm* m_vterm;
    VTermScreen* m_screen;
    int m_rows;
    int m_columns;
    Cursor m_cursor;
    std::uint32_t m_defaultForeground = 0x000000;
    std::uint32_t m_defaultBackground = 0xffffff;
    TerminalStreamReader m_stream;
    std::string m_input; // the bytes being fed, always followed by a NUL
    Output m_output;
    std::function<void()> m_bell;
};
