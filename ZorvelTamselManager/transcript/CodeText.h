#pragma once

#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

// The text of a code block, shown exactly as written in the widget's font and text colour on its
// window colour, never wrapped, with the lines as far apart as asked; selectable with the mouse
// and copied with Ctrl+C or the context menu. The widget is as large as the whole text (plus its
// contents margins): the code block scrolls it sideways.
//
// A text that grows at its end, as a streamed code block does, is appended to the document, so
// only the new lines are laid out. Setting a long block again from its start on every streamed
// piece would cost more with every piece.
class CodeText : public QWidget {
    Q_OBJECT
public:
    explicit CodeText(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // Pixels added below every line.
    void setLineSpacing(int pixels);
    QString selectedText() const;
    // The document the text is laid out in, for reading only.
    const QTextDocument& document() const { return m_document; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void configure();
    void rebuild();
    void append(QStringView more);
    int positionAt(const QPoint& point) const;
    QPointF origin() const;
    void copy() const;
    void selectAll();
    // Draws the text again from `fromY` in the document down.
    void changed(int fromY);

    QTextDocument m_document;
    QString m_text;
    int m_lineSpacing = 0;
    QTextCursor m_selection; // anchor and position of the mouse selection
};
