/*
 * Keeps one QTextDocument in step with a string and paints it directly onto the widget, handling
 * mouse selection, copying and key input itself. `setText` compares old and new text and either
 * appends the added tail or rebuilds the document; both ways end in `changed`, which refreshes the
 * size and repaints only from where the text differs. The selection is a cursor into that same
 * document, so a rebuild has to replace it while an append can leave it in place. Painting and hit
 * testing share `origin` to convert between widget and document coordinates.
 */
#include "CodeText.h"

#include "TranscriptPainting.h"
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>

#include <cmath>

// The selection cursor is bound to the document here, which works because `m_document` is declared
// before `m_selection` and is therefore constructed first.
CodeText::CodeText(QWidget* parent) : QWidget(parent), m_selection(&m_document) {
    setObjectName(QStringLiteral("codeText"));
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // The text paints its background (the palette's window colour) itself: a growing text then
    // needs only its new lines drawn.
    setAttribute(Qt::WA_StaticContents);
    // Qt no longer erases the background before a paint, so `paintEvent` has to fill every exposed
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The document keeps no undo history: a streamed block only ever grows.
    m_document.setUndoRedoEnabled(false);
    // `sizeHint` and `origin` account only for the widget's contents margins, so the document may
    // not add one of its own.
    m_document.setDocumentMargin(0);
    configure();
}

// Runs again after each `clear()` in `rebuild`. The existing option is copied and changed, so
// settings other than the wrap mode survive.
void CodeText::configure() {
    QTextOption option = m_document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    m_document.setDefaultTextOption(option);
    m_document.setDefaultFont(font());
}

void CodeText::setText(const QString& text) {
    if (text.size() == m_text.size() && text == m_text)
        return;
    // Growth means the old text is an exact prefix: "ab" to "abc" appends, while "abc" to "ab" or
    // "xbc" rebuilds. An empty old text also takes the rebuild path, where the first block gets
    // its line spacing.
    const bool grew = !m_text.isEmpty() && text.size() > m_text.size() &&
                      QStringView(text).first(m_text.size()) == QStringView(m_text);
    // Taken before `m_text` is overwritten, as it marks where the new tail starts.
    const qsizetype before = m_text.size();
    m_text = text;
    if (!grew) {
        rebuild();
        changed(0);
        return;
    }
    // Only the line that went on and the lines after it need drawing: a long block would
    // otherwise be drawn again, all its visible lines, for every piece streamed into it.
    const QRectF last = m_document.documentLayout()->blockBoundingRect(m_document.lastBlock());
    append(QStringView(m_text).sliced(before));
    // Rounded down so that a line starting at a fractional height is repainted whole.
    changed(int(std::floor(last.top())));
}

void CodeText::rebuild() {
    m_document.clear();
    configure();
    QTextCursor cursor(&m_document);
    QTextBlockFormat format;
    format.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(format);
    // Lines become blocks (each later block takes the first one's format); nothing else in the
    // text is read as markup.
    cursor.insertText(m_text);
    // The old selection pointed into text that is gone; the new cursor sits at the start and
    // selects nothing.
    m_selection = QTextCursor(&m_document);
}

// Inserts through a cursor of its own, because inserting through `m_selection` would replace the
// selected text.
void CodeText::append(QStringView more) {
    QTextCursor cursor(&m_document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(more.toString());
}

void CodeText::setLineSpacing(int pixels) {
    if (pixels == m_lineSpacing)
        return;
    m_lineSpacing = pixels;
    rebuild();
    changed(0);
}

// Zero means the whole widget, top margin included. Other values are document heights and are
// shifted by the margin: 40 with a top margin of 8 repaints from 48 down.
void CodeText::changed(int fromY) {
    // Screen readers read the code as they read a label: by its text.
    setAccessibleName(m_text);
    updateGeometry();
    const int top = fromY > 0 ? fromY + contentsMargins().top() : 0;
    update(0, top, width(), height() - top);
}

QString CodeText::selectedText() const {
    // The document writes line breaks between blocks as U+2029.
    return m_selection.selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

// Rounded up so no fraction of a glyph is cut off: an ideal width of 120.2 with side margins of 10
// each gives 141.
QSize CodeText::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF size = m_document.documentLayout()->documentSize();
    return {int(std::ceil(m_document.idealWidth())) + margins.left() + margins.right(),
            int(std::ceil(size.height())) + margins.top() + margins.bottom()};
}

QPointF CodeText::origin() const {
    return {qreal(contentsMargins().left()), qreal(contentsMargins().top())};
}

// A fuzzy hit takes the nearest position for a point beside the text, so a drag can run past a
// line's end. Callers still check for a negative result.
int CodeText::positionAt(const QPoint& point) const {
    return m_document.documentLayout()->hitTest(QPointF(point) - origin(), Qt::FuzzyHit);
}

bool CodeText::event(QEvent* event) {
    // Ctrl+C copies the selection, as in a selectable label; it is no shortcut elsewhere.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            // Accepting the override makes Qt deliver the keys as an ordinary key press instead of
            // triggering a shortcut. `keyPressEvent` must handle the same two sequences.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CodeText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_document.setDefaultFont(font());
        changed(0);
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void CodeText::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    for (const QRect& area : event->region())
        TranscriptPainting::fillTall(p, area, palette().color(QPalette::Window));
    const QPointF at = origin();
    p.translate(at);
    QAbstractTextDocumentLayout::PaintContext context;
    // The painter is translated to the document's origin, so the clip has to be moved the opposite
    // way to stay over the exposed area.
    context.clip = QRectF(event->rect()).translated(-at);
    context.palette = palette();
    // The document layout draws with the Text role, whereas this widget's colour is WindowText.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    if (m_selection.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = m_selection;
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        context.selections.append(selection);
    }
    p.setClipRect(context.clip);
    m_document.documentLayout()->draw(&p, context);
}

void CodeText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int position = positionAt(event->position().toPoint());
    if (position < 0)
        return;
    // Shift extends from the existing anchor: with the anchor at 4, a click at 10 selects 4 to 10.
    // A plain click moves the anchor too and so drops the selection.
    if (event->modifiers() & Qt::ShiftModifier)
        m_selection.setPosition(position, QTextCursor::KeepAnchor);
    else
        m_selection.setPosition(position);
    update();
}

void CodeText::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const int position = positionAt(event->position().toPoint());
    // Moves within the same character change nothing, so they cause no repaint.
    if (position < 0 || position == m_selection.position())
        return;
    m_selection.setPosition(position, QTextCursor::KeepAnchor);
    update();
}

void CodeText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int position = positionAt(event->position().toPoint());
    if (position < 0)
        return;
    // The word is looked up around the cursor's position, so the cursor has to move there first.
    m_selection.setPosition(position);
    m_selection.select(QTextCursor::WordUnderCursor);
    update();
}

void CodeText::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CodeText::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("复制"), this, &CodeText::copy);
    copyAction->setEnabled(m_selection.hasSelection());
    menu.addAction(QStringLiteral("全选"), this, &CodeText::selectAll);
    menu.exec(event->globalPos());
}

// Without a selection the clipboard keeps what it had.
void CodeText::copy() const {
    if (m_selection.hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void CodeText::selectAll() {
    m_selection.select(QTextCursor::Document);
    update();
}
