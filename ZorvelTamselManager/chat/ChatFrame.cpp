/*
 * Pure functions that pick the frame's texts and sizes from their arguments alone.
 */
#include "ChatFrame.h"

namespace ChatFrame {

QString title(const QList<ChatThread>& threads, const std::optional<QUuid>& selectedID) {
    if (selectedID) {
        for (const ChatThread& thread : threads) {
            if (thread.id == *selectedID)
                return thread.title;
        }
    }
    return QStringLiteral("新对话");
}

QString status(const QString& chatStatus, const QString& modelStatus) {
    return chatStatus.isEmpty() ? modelStatus : chatStatus;
}

WelcomeMetrics welcomeMetrics(int width) {
    // The two limits differ on purpose of layout: at width 625 the padding is already 26 while the
    // banner keeps its regular sizes.
    return {width < 620, width < 630 ? 26 : 40};
}

QString draftWithRevision(const QString& draft, const QString& request) {
    if (draft.isEmpty())
        return request;
    return draft + QStringLiteral("\n\n") + request;
}

} // namespace ChatFrame
