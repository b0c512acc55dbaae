#pragma once

#include "SidewaysScrollArea.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

class QLabel;
class CodeText;

// A fenced code block of an answer: a header bar with the language and a copy button, then the
// code as written in a fixed-width font, scrolling sideways instead of wrapping. Dark in both
// appearances. After a successful copy the button shows "已复制" for 1.6 s.
class TranscriptCode : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 34;
    static constexpr int copiedMarkMs = 1600;

    TranscriptCode(const QString& language, const QString& text, QWidget* parent = nullptr);

    // Changes the shown block; the copy mark is kept (a streamed block grows in place). The
    // text takes its new size at `settle()` or with the block's next size, so that a view
    // scrolling the block along first moves what is already drawn.
    void setContent(const QString& language, const QString& text);
    void settle();
    const QString& language() const { return m_language; }
    const QString& text() const { return m_text; }

    // Writes the text to the clipboard; the mark shows when the clipboard took it.
    void copy();
    bool copied() const { return m_copied; }
    QAbstractButton* copyButton() const { return m_button; }
    QString languageLabel() const;
    CodeText* codeText() const { return m_code; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The block's size with its code unwrapped, and the sideways bar it needs when wider than
    // its room.
    SidewaysScrollArea::Extent extent() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCopied(bool copied);

    QString m_language;
    QString m_text;
    bool m_copied = false;
    QTimer m_reset;
    QLabel* m_symbol;
    QAbstractButton* m_button;
    SidewaysScrollArea* m_scroll;
    CodeText* m_code;
};
