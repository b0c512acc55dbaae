#pragma once

#include <QMetaType>
#include <QString>

// A failed turn, carrying the one finished Chinese sentence the user sees.
struct ChatRunError {
    QString message;

    QString description() const { return message; }

    bool operator==(const ChatRunError&) const = default;
};

Q_DECLARE_METATYPE(ChatRunError)
