#pragma once

#include "Terminal.h"
#include "TerminalPainter.h"

#include <QString>
#include <QWidget>

// The terminal as a widget: paints the screen in the program's colours, sends keys and input-
// method text to the program, follows its own size with the terminal's rows and columns, and
// offers the visible rows as accessible text. Tab, Shift+Tab and Escape go to the program, not to
// the window around it.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int fontPixels = 13;

    explicit TerminalView(QWidget* parent = nullptr);

    Terminal& terminal() { return *m_terminal; }
    const Terminal& terminal() const { return *m_terminal; }
    // The visible rows as one text, one line a row: what assistive technology reads.
    QString visibleText() const;
    // A cell's rectangle in the widget.
    QRect cellRect(int row, int column) const;

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyPalette();
    void screenChanged();

    Terminal* m_terminal;
    TerminalPaintStyle m_style;
    QString m_spokenText; // the text assistive technology was last told about
};
