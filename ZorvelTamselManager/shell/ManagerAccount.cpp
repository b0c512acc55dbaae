/*
 * Turns the JSON text that an account script settled with into a ManagerAccount or the
 * ManagerError to show. fromScript() looks at the status first and reads the account fields only
 * after "ok". It formats the balance through balanceText() and accepts a key only if validToken()
 * does.
 */
#include "ManagerAccount.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

QString ManagerAccount::balanceText(double minor) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The fixed locale makes the point a "." on every system, which the search below relies on. A
    // `minor` of 123456 gives "1,234.560000" here and "1,234.56" after trimming.
    QString amount = english.toString(minor / 100.0, 'f', 6);
    // Trim trailing zeros down to two fraction digits.
    const qsizetype point = amount.lastIndexOf(QLatin1Char('.'));
    if (point >= 0) {
        qsizetype end = amount.size();
        while (end > point + 3 && amount.at(end - 1) == QLatin1Char('0'))
            --end;
        amount.truncate(end);
    }
    return QStringLiteral("¥") + amount;
}

bool ManagerAccount::validToken(const QString& key) {
    const QByteArray bytes = key.toUtf8();
    // The limits count UTF-8 bytes, not characters; the bytes of a non-ASCII character then fail
    // the range test below.
    if (bytes.size() < 9 || bytes.size() > 256)
        return false;
    for (const char c : bytes) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

ManagerAccount::Result ManagerAccount::fromScript(const std::optional<QString>& settled,
                                                  bool tokenRequested) {
    if (!settled)
        return ManagerError::site;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(settled->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ManagerError::site;
    const QJsonObject result = document.object();

    const QJsonValue status = result.value(QLatin1String("status"));
    if (!status.isString())
        return ManagerError::site;
    const QString text = status.toString();
    if (text == QLatin1String("login"))
        return ManagerError::signIn;
    if (text == QLatin1String("changed"))
        return ManagerError::accountChanged;
    if (text == QLatin1String("token"))
        return ManagerError::credential;
    if (text != QLatin1String("ok"))
        return ManagerError::site;

    const QJsonValue name = result.value(QLatin1String("name"));
    const QJsonValue minor = result.value(QLatin1String("minor"));
    // A missing key reads as an undefined value and fails these type checks just as a wrong type
    // does.
    if (!name.isString() || name.toString().isEmpty() || !minor.isDouble() ||
        !std::isfinite(minor.toDouble()))
        return ManagerError::site;

    ManagerAccount account{name.toString(), balanceText(minor.toDouble()), std::nullopt};
    if (tokenRequested) {
        // The key is read only on request. A missing or malformed one then fails the whole call,
        // even though name and balance were good.
        const QJsonValue key = result.value(QLatin1String("key"));
        if (!key.isString() || !validToken(key.toString()))
            return ManagerError::credential;
        account.token = key.toString();
    }
    return account;
}
