#pragma once

#include <QMetaType>
#include <QString>

// What a running turn is doing, shown as one line under the composer. `tool` carries its own
// text; the other kinds have fixed titles.
class ChatProgress {
public:
    enum class Kind {
        account,
        startingCodex,
        readingWindow,
        controllingWindow,
        waiting,
        reasoning,
        receiving,
        stopping,
        tool
    };

    ChatProgress(Kind kind = Kind::account) : m_kind(kind) {}
    static ChatProgress tool(const QString& text);

    Kind kind() const { return m_kind; }
    // The text of a `tool` progress; empty for every other kind.
    QString text() const { return m_text; }

    // The line shown to the user; `model` is inserted unchanged, also when empty.
    QString title(const QString& model) const;

    bool operator==(const ChatProgress& other) const {
        return m_kind == other.m_kind && (m_kind != Kind::tool || m_text == other.m_text);
    }

private:
    Kind m_kind;
    QString m_text;
};

Q_DECLARE_METATYPE(ChatProgress)
