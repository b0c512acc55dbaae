#pragma once

#include <QMetaType>
#include <QString>

// A failure that the gateway client reports itself, carrying the one finished Chinese sentence the
// user sees.
struct QuickFailure {
    QString message;

    QString description() const { return message; }

    bool operator==(const QuickFailure&) const = default;
};

Q_DECLARE_METATYPE(QuickFailure)
