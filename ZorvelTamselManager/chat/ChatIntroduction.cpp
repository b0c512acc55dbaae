/*
 * Paints a banner whose height follows from its width and whose title follows the chat's quick
 * mode. The title is read during painting, so a mode change needs only a repaint.
 */
#include "ChatIntroduction.h"

#include "Appearance.h"
#include "ChatView.h"
#include "Fonts.h"
#include "ManagerChat.h"

#include <QPainter>

ChatIntroduction::ChatIntroduction(ChatView& view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ChatIntroduction"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Layouts consult heightForWidth() through this policy flag, so the fixed vertical policy
    // alone would not keep the ratio.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&view.chat(), &ManagerChat::quickModeChanged, this, &ChatIntroduction::sync);
}

void ChatIntroduction::setCompact(bool compact) {
    if (m_compact == compact)
        return;
    m_compact = compact;
    // The compact sizes affect only the drawing; the height depends on width alone, so no new
    // layout is needed.
    update();
}

int ChatIntroduction::heightForWidth(int width) const {
    return qRound(width / 3.0);
}

QSize ChatIntroduction::sizeHint() const {
    return {800, heightForWidth(800)};
}

void ChatIntroduction::sync() {
    update();
}

void ChatIntroduction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Appearance::rgb(0.052, 0.065, 0.095));
    const int leading = m_compact ? 22 : 32;
    const int bottom = m_compact ? 23 : 31;
    const int size = m_compact ? 34 : 43;
    p.setFont(Fonts::serif(size, QFont::DemiBold));
    p.setPen(Qt::white);
    const QString title =
        m_view.chat().quickMode() ? QStringLiteral("直接问模型") : QStringLiteral("开始新任务");
    // The rectangle ends above the banner's bottom edge, and bottom alignment rests the title
    // there, 23 or 31 pixels up.
    p.drawText(QRect(leading, 0, width() - leading, height() - bottom),
               Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, title);
}
