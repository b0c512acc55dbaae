/*
 * Joins the terminal to Qt's events. Keys and committed input-method text go in through
 * m_terminal, and its changed signal comes back to screenChanged, which schedules a repaint and
 * reports new text to assistive technology. m_style carries the cell size, background, preedit
 * text and focus to paintEvent, and the same cell size turns the widget's pixels into rows and
 * columns.
 */
#include "TerminalView.h"

#include "Fonts.h"
#include "TerminalAccessible.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {

std::uint32_t rgb(const QColor& colour) {
    return std::uint32_t(colour.rgb() & 0xffffffu);
}

} // namespace

TerminalView::TerminalView(QWidget* parent)
    : QWidget(parent), m_terminal(new Terminal(24, 80, this)),
      m_style(TerminalPainter::styleFor(Fonts::mono(fontPixels))) {
    TerminalAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer clears the widget before a paint, so paintEvent must cover every pixel itself,
    // as its fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    applyPalette();
    connect(m_terminal, &Terminal::changed, this, &TerminalView::screenChanged);
    resize(900, 500);
}

QSize TerminalView::sizeHint() const {
    return QSize(int(m_style.cell.width() * 80), int(m_style.cell.height() * 24));
}

QString TerminalView::visibleText() const {
    return m_terminal->snapshot().rows.join(QLatin1Char('\n'));
}

// Rounds outwards to whole pixels: with cells 7.8 wide, column 1 spans 7.8 to 15.6 and becomes 7
// to 16, so neighbouring rectangles can overlap.
QRect TerminalView::cellRect(int row, int column) const {
    return QRectF(column * m_style.cell.width(), row * m_style.cell.height(), m_style.cell.width(),
                  m_style.cell.height())
        .toAlignedRect();
}

void TerminalView::applyPalette() {
    m_style.background = palette().color(QPalette::Base);
    m_terminal->screen().setDefaultColours(rgb(palette().color(QPalette::Text)),
                                           rgb(m_style.background));
    update();
}

void TerminalView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
    QWidget::changeEvent(event);
}

void TerminalView::screenChanged() {
    update();
    if (!QAccessible::isActive())
        return;
    const QString text = visibleText();
    if (text == m_spokenText)
        return;
    // The whole text is reported as replaced from position 0. m_spokenText moves on only while
    // accessibility is active, so the first report after a pause is measured against what was last
    // announced.
    QAccessibleTextUpdateEvent updated(this, 0, m_spokenText, text);
    m_spokenText = text;
    QAccessible::updateAccessibility(&updated);
}

bool TerminalView::event(QEvent* event) {
    // Every key belongs to the program while the terminal has focus, before any shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key to keyPressEvent as an ordinary press
        // instead of firing a matching shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool) {
    return false; // Tab and Shift+Tab are keys for the program
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    const TerminalKeyPress press =
        TerminalKeys::translate(event->key(), int(event->modifiers()), event->text());
    // A key with no translation goes to QWidget, which ignores it so that the parent may handle
    // it.
    if (press.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    m_terminal->press(press);
    event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty())
        m_terminal->send(event->commitString());
    m_style.preedit = event->preeditString();
    update();
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const TerminalScreen::Cursor cursor = m_terminal->screen().cursor();
        return cellRect(cursor.row, cursor.column);
    }
    case Qt::ImFont:
        return m_style.font;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TerminalView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_style.background);
    m_style.focused = hasFocus();
    TerminalPainter::paint(painter, m_terminal->screen(), m_style);
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Partial cells are dropped: a cell of 8 by 16 pixels in 900 by 500 gives 112 columns and 31
    // rows. The floor of 1 keeps a tiny widget from asking for an empty screen.
    const int columns = qMax(1, int(width() / m_style.cell.width()));
    const int rows = qMax(1, int(height() / m_style.cell.height()));
    m_terminal->resize(rows, columns);
}
