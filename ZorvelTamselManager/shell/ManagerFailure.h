#pragma once

#include "ManagerError.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// Why an account-bound step did not finish: one of the model's own errors, an error of a platform
// part (HTTP client, JSON reader) passed on with its own description, or the cancellation of the
// surrounding work, which is a stop and never shown as an error.
class ManagerFailure {
public:
    ManagerFailure(ManagerError error) : m_error(error) {}
    ManagerFailure(ManagerError::Kind error) : m_error(ManagerError(error)) {}

    static ManagerFailure passedOn(QString description) {
        ManagerFailure failure;
        failure.m_description = std::move(description);
        return failure;
    }
    static ManagerFailure cancelled() {
        ManagerFailure failure;
        failure.m_cancelled = true;
        return failure;
    }

    std::optional<ManagerError> error() const { return m_error; }
    bool is(ManagerError error) const { return m_error == error; }
    bool isCancelled() const { return m_cancelled; }
    // Empty for a cancellation.
    QString description() const { return m_error ? m_error->message() : m_description; }

private:
    ManagerFailure() = default;

    std::optional<ManagerError> m_error;
    QString m_description;
    bool m_cancelled = false;
};

// A value or the failure that took its place.
template <typename T> class ManagerResult {
public:
    ManagerResult(T value) : m_state(std::move(value)) {}
    ManagerResult(ManagerFailure failure) : m_state(std::move(failure)) {}
    ManagerResult(ManagerError error) : m_state(ManagerFailure(error)) {}
    ManagerResult(ManagerError::Kind error) : m_state(ManagerFailure(error)) {}

    bool ok() const { return m_state.index() == 0; }
    const T& value() const { return std::get<0>(m_state); }
    T& value() { return std::get<0>(m_state); }
    const ManagerFailure& failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, ManagerFailure> m_state;
};

template <> class ManagerResult<void> {
public:
    ManagerResult() = default;
    ManagerResult(ManagerFailure failure) : m_failure(std::move(failure)) {}
    ManagerResult(ManagerError error) : m_failure(ManagerFailure(error)) {}
    ManagerResult(ManagerError::Kind error) : m_failure(ManagerFailure(error)) {}

    bool ok() const { return !m_failure; }
    const ManagerFailure& failure() const { return *m_failure; }

private:
    std::optional<ManagerFailure> m_failure;
};
