/*
 * Rebuilds a row of chips from the controller's attached files whenever that list changes. sync()
 * empties the layout, makes one chip per URL and fixes the widget's height to fit the row. A
 * remove button does not touch its own chip: it writes a shortened list to the controller, and the
 * change signal leads to the next rebuild, so the controller's list stays the single source.
 */
#include "AttachmentChips.h"

#include "ChatColors.h"
#include "ChatView.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "PlainText.h"
#include "Symbols.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// A capsule in the muted colour, faint.
class Chip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = ChatColors::of(this).mutedForeground;
        fill.setAlphaF(0.1);
        QPainterPath shape;
        // Half the height as radius makes the ends semicircles: a chip 22 high gets a radius of
        // 11.
        const qreal r = height() / 2.0;
        shape.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(shape, fill);
    }
};

} // namespace

AttachmentChips::AttachmentChips(ChatView& view, QWidget* parent)
    : QScrollArea(parent), m_view(view) {
    setObjectName(QStringLiteral("attachmentChips"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&view.chat(), &ManagerChat::attachedFilesChanged, this, &AttachmentChips::sync);
    // Comes last because sync() needs m_row and the content widget that setWidget() installed.
    sync();
}

void AttachmentChips::sync() {
    // Later, not now: the chip whose button asked for this may still be in its click.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        // takeAt() gives up the layout item but leaves its widget alive, so the two are freed
        // separately. The trailing stretch is an item without a widget.
        if (QWidget* old = item->widget()) {
            // Hidden at once, since the deferred deletion would otherwise leave the old chip
            // visible beside the new ones until the event loop runs.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    const ChatColors colours = ChatColors::of(this);
    const QList<QUrl> files = m_view.chat().attachedFiles();
    for (const QUrl& url : files) {
        const QString name = QFileInfo(url.path()).fileName();
        auto* chip = new Chip(widget());
        chip->setObjectName(QStringLiteral("chip"));
        chip->setToolTip(PlainText::tooltip(url.toLocalFile()));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(5);
        auto* symbol = new QLabel(chip);
        symbol->setPixmap(
            Symbols::icon(QStringLiteral("doc"), colours.strongForeground).pixmap(12, 12));
        row->addWidget(symbol);
        QLabel* label = PlainText::label(name, chip);
        label->setFont(Fonts::ui(11));
        row->addWidget(label);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("removeChip"));
        remove->setAutoRaise(true);
        remove->setIcon(
            Symbols::icon(QStringLiteral("xmark.circle.fill"), colours.mutedForeground));
        remove->setIconSize(QSize(12, 12));
        remove->setAccessibleName(QStringLiteral("移除 ") + name);
        // The URL is captured by value and the list is read again at the click, so the handler
        // does not depend on the list this chip was built from.
        connect(remove, &QToolButton::clicked, this, [this, url] {
            QList<QUrl> kept = m_view.chat().attachedFiles();
            kept.removeAll(url);
            m_view.chat().setAttachedFiles(kept);
        });
        row->addWidget(remove);
        m_row->addWidget(chip);
    }
    // Takes up the spare width, which keeps the chips at their own size on the left.
    m_row->addStretch(1);
    // No files collapse the area to nothing; otherwise it is two pixels taller than the row, so a
    // row hint of 24 gives 26.
    const int height = files.isEmpty() ? 0 : m_row->sizeHint().height() + 2;
    setFixedHeight(height);
}
