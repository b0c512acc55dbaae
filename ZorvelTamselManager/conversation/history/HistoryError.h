#pragma once

#include <QMetaType>
#include <QString>

// A failure of the history store, carrying the sentence shown in the controller's status line.
struct HistoryError {
    QString message;

    static HistoryError unreadable() { return {QStringLiteral("无法读取本机的对话记录。")}; }
    static HistoryError notSaved() { return {QStringLiteral("对话仍在窗口中，本机保存失败。")}; }

    QString description() const { return message; }
    bool operator==(const HistoryError&) const = default;
};

Q_DECLARE_METATYPE(HistoryError)
