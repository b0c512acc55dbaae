#pragma once

#include "QuickFailure.h"

#include <QNetworkReply>
#include <QString>

#include <optional>

// Why a gateway request did not succeed: one of the client's own failures, an error of the HTTP
// client passed on with its own text, an event the client could not decode, or a cancellation.
// A cancellation is a stop, never a failure to show: its description is empty.
class QuickError {
public:
    enum class Kind { failure, transfer, decoding, cancelled };

    QuickError(QuickFailure failure) : m_kind(Kind::failure), m_text(std::move(failure.message)) {}

    static QuickError transfer(QNetworkReply::NetworkError code, QString text) {
        QuickError error(Kind::transfer, std::move(text));
        error.m_network = code;
        return error;
    }
    // The reader's own sentence for an event line that is not a well-formed event.
    static QuickError decoding() {
        return QuickError(Kind::decoding, QStringLiteral("未能读取数据，因为它的格式不正确。"));
    }
    static QuickError cancelled() { return QuickError(Kind::cancelled, QString()); }

    Kind kind() const { return m_kind; }
    bool isCancelled() const { return m_kind == Kind::cancelled; }
    // For `transfer`: the HTTP client's error code (TimeoutError for the time limits).
    QNetworkReply::NetworkError networkError() const { return m_network; }
    std::optional<QuickFailure> failure() const {
        return m_kind == Kind::failure ? std::optional(QuickFailure{m_text}) : std::nullopt;
    }
    QString description() const { return m_text; }

    bool operator==(const QuickError&) const = default;

private:
    QuickError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
    QNetworkReply::NetworkError m_network = QNetworkReply::NoError;
};
