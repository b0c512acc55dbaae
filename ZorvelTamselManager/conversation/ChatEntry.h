#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One transcript row. The identifier is fixed when the row is made; the text may grow while an
// answer streams in.
struct ChatEntry {
    enum class Role { user, assistant, activity, error };

    QUuid id = QUuid::createUuid();
    Role role = Role::user;
    QString text;

    // The stored names of the roles ("user", "assistant", "activity", "error").
    static QString rawValue(Role role);
    static std::optional<Role> roleFromRawValue(const QString& raw);

    bool operator==(const ChatEntry&) const = default;
};

Q_DECLARE_METATYPE(ChatEntry)
