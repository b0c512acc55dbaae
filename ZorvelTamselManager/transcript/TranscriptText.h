#pragma once

#include <QLabel>

// A selectable text of the transcript: an answer's inline Markdown with clickable links, or a
// text shown exactly as typed. Either way it is rich text made here, so nothing in the source can
// become markup, and the line spacing is the one asked for. Heights are remembered per width,
// because the transcript asks again on every layout.
class TranscriptText : public QLabel {
    Q_OBJECT
public:
    enum class Source { markdown, plain };
    enum class Wrap { words, none };

    explicit TranscriptText(Source source, QWidget* parent = nullptr, Wrap wrap = Wrap::words);

    // Shows `text`; nothing happens when it is already shown.
    void setSource(const QString& text);
    const QString& source() const { return m_source; }
    // Pixels added between lines.
    void setLineSpacing(int pixels);

    // What the text is drawn on. A text on a known plain colour paints it itself: an opaque
    // text can change without the rows around it being drawn again, and lets a scroll move
    // what is drawn.
    enum class Backdrop { transparent, transcript, code };
    void setBackdrop(Backdrop backdrop);

    int heightForWidth(int width) const override;
    // The width of the widest line when nothing wraps (content and margins).
    int naturalWidth() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();

    Source m_kind;
    Wrap m_wrap;
    QString m_source;
    QColor m_linkColour;
    int m_lineSpacing = 0;
    Backdrop m_backdrop = Backdrop::transparent;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    mutable int m_naturalWidth = -1;
};
