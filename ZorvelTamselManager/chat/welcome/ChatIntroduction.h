#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>

class ChatView;
class ZorvelRibbon;

// The welcome banner above the composer, three times as wide as it is tall: a dark base, the
// welcome picture (or, without one, the brand ribbon on the trailing 45 percent), a shade from
// the leading edge to the middle, and the serif title with a subtitle of one or two lines that
// name the mode and the project. The frame picks the compact sizes for narrow pages.
class ChatIntroduction : public QWidget {
    Q_OBJECT
public:
    explicit ChatIntroduction(ChatView& view, QWidget* parent = nullptr);

    // The text block's measures in one of the two sizes.
    struct Metrics {
        int spacing;  // between title and subtitle
        int maxWidth; // of the text block
        int leading;  // inset from the leading edge
        int bottom;   // inset from the bottom edge
        int titleSize;
    };
    static Metrics metrics(bool compact);

    bool compact() const { return m_compact; }
    void setCompact(bool compact);

    QString title() const;
    QString subtitle() const;
    QFont titleFont() const;
    static QFont subtitleFont();
    // The subtitle as drawn: at most two lines, shortened in the middle when it needs more.
    QStringList subtitleLines() const;
    // Where the title and the subtitle are drawn, in the banner's coordinates.
    QRectF titleRect() const;
    QRectF subtitleRect() const;
    ZorvelRibbon* ribbon() const { return m_ribbon; }

    // `text` in lines of at most `width`, broken between words or anywhere; when it takes more
    // than `lines` lines, characters are taken out of its middle (and "…" put there) until it
    // fits.
    static QStringList fitLines(const QString& text, const QFont& font, qreal width, int lines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

public slots:
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    qreal textWidth() const;

    ChatView& m_view;
    bool m_compact = false;
    ZorvelRibbon* m_ribbon = nullptr;
    QWidget* m_text = nullptr; // shade and text, over the picture layer
};
