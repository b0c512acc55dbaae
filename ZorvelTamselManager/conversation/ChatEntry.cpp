/*
 * Translates chat roles to and from their stored names through one table, so both directions
 * agree.
 */
#include "ChatEntry.h"

namespace {

struct RoleName {
    ChatEntry::Role role;
    const char* raw;
};

// A new role needs a row here, because rawValue() treats a missing one as unreachable.
constexpr RoleName roleNames[] = {{ChatEntry::Role::user, "user"},
                                  {ChatEntry::Role::assistant, "assistant"},
                                  {ChatEntry::Role::activity, "activity"},
                                  {ChatEntry::Role::error, "error"}};

} // namespace

QString ChatEntry::rawValue(Role role) {
    for (const RoleName& name : roleNames) {
        if (name.role == role)
            return QString::fromLatin1(name.raw);
    }
    Q_UNREACHABLE();
}

std::optional<ChatEntry::Role> ChatEntry::roleFromRawValue(const QString& raw) {
    for (const RoleName& name : roleNames) {
        if (raw == QLatin1String(name.raw))
            return name.role;
    }
    // The match is case-sensitive; an unknown name yields no role.
    return std::nullopt;
}
