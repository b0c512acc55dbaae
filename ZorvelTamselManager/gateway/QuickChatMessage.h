#pragma once

#include <QString>

// One message of a quick question's context, sent as {"role", "content"}.
struct QuickChatMessage {
    QString role;
    QString text;

    bool operator==(const QuickChatMessage&) const = default;
};
