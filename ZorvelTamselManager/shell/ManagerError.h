#pragma once

#include <QHashFunctions>
#include <QString>

// Account and credential failures. Each carries the finished sentence the user sees; the status
// line and the transcript show it as it stands.
class ManagerError {
public:
    enum Kind { signIn, site, credential, accountChanged, modelUnavailable };

    constexpr ManagerError(Kind kind) : m_kind(kind) {}

    constexpr Kind kind() const { return m_kind; }
    QString message() const;

    friend constexpr bool operator==(ManagerError, ManagerError) = default;
    friend size_t qHash(ManagerError error, size_t seed = 0) {
        return qHash(int(error.m_kind), seed);
    }

private:
    Kind m_kind;
};
