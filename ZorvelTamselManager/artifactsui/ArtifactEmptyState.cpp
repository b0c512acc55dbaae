/*
 * Builds a fixed column of symbol, title and optional description once in the constructor; the
 * values are also kept so that they can be read back later.
 */
#include "ArtifactEmptyState.h"

#include "Fonts.h"
#include "PlainText.h"
#include "Symbols.h"

#include <QLabel>
#include <QVBoxLayout>

ArtifactEmptyState::ArtifactEmptyState(const QString& title, const QString& systemImage,
                                       const std::optional<QString>& description, QWidget* parent)
    : QWidget(parent), m_title(title), m_systemImage(systemImage), m_description(description) {
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::icon(systemImage, secondary).pixmap(28, 28));
    symbol->setAlignment(Qt::AlignHCenter);
    // Decoration only: the title says it all.
    symbol->setAccessibleName(QString());

    QLabel* heading = PlainText::label(title, this);
    heading->setFont(Fonts::ui(13, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // This stretch and its equal at the end share the spare height, which keeps the group in the
    // vertical middle.
    column->addStretch(1);
    column->addWidget(symbol);
    column->addWidget(heading);
    // Without a description no label is made, so no extra spacing appears under the title. A
    // description that is present but empty still gets its label.
    if (description) {
        QLabel* detail = PlainText::label(*description, this);
        detail->setFont(Fonts::ui(12));
        detail->setAlignment(Qt::AlignHCenter);
        QPalette muted = detail->palette();
        muted.setColor(QPalette::WindowText, secondary);
        detail->setPalette(muted);
        column->addWidget(detail);
    }
    column->addStretch(1);
    // Lets the widget take spare room in both directions, which the stretches then divide.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}
