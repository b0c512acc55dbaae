#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QIcon>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// Takes `row` off the screen and deletes it once control returns to the event loop: a row may be
// replaced while its own click is still being handled.
void retire(QWidget* row);

// One clickable row of the composer's popups: an optional symbol, a leading text and a muted
// detail on one line, on a rounded highlight while it is the list's current row. Clicks do not
// move the highlight (the list owns it) and rows have no hover effect.
class ComposerMenuRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QIcon icon; // drawn in a frame of `iconWidth`, when not null
        int iconWidth = 0;
        QFont textFont;
        int textWidth = 0; // the text's fixed frame; 0 for its natural width
        QFont detailFont;
        int height = 24;
        int spacing = 9;
        qreal highlightOpacity = 0.14;
        qreal radius = 0; // of the highlight
        Qt::TextElideMode elide = Qt::ElideRight;
    };

    ComposerMenuRow(const QString& text, const QString& detail, Look look,
                    QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool highlighted() const { return m_highlighted; }
    QString detail() const { return m_detail; }

    QSize sizeHint() const override;

    // A transparent list that scrolls vertically only, whose rows go into `rows`.
    static QScrollArea* list(const QString& name, QVBoxLayout** rows, QWidget* parent);
    // Draws `label` in the screen's muted colour.
    static void mute(QLabel* label);

    // The popups' own background: the secondary colour, faint, in a rounded rectangle.
    static void paintPanel(QWidget* panel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_detail;
    Look m_look;
    bool m_highlighted = false;
};
