#pragma once

#include "ChatThread.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

// Conversations made the same way in every process, so a test can recognise what another
// process wrote.
namespace HistorySamples {

inline QUuid numbered(quint32 group, quint32 n) {
    return QUuid(group, 0, 0x4000, 0x80, 0, 0, 0, 0, 0, uchar(n >> 8), uchar(n));
}

// `count` conversations of `rows` rows each; `tag` goes into every text.
inline QList<ChatThread> make(const QString& tag, int count, int rows, int rowLength = 40) {
    QList<ChatThread> threads;
    for (int t = 0; t < count; ++t) {
        ChatThread thread;
        thread.id = numbered(quint32(t), 0);
        thread.title = tag + QStringLiteral(" 对话 ") + QString::number(t);
        thread.project =
            QUrl::fromLocalFile(QStringLiteral("/home/user/项目 ") + QString::number(t));
        thread.model = QStringLiteral("gpt-6-sol");
        for (int r = 0; r < rows; ++r) {
            thread.messages.append({numbered(quint32(t), quint32(r + 1)),
                                    r % 2 ? ChatEntry::Role::assistant : ChatEntry::Role::user,
                                    tag + QString(rowLength, QChar(u'字'))});
        }
        threads.append(thread);
    }
    return threads;
}

} // namespace HistorySamples
