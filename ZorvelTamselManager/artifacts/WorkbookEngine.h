#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The application's side of the workbook helper. The artifact store raises the same failure for
// its own checks, so every caller of the store shows one kind of sentence.
namespace WorkbookEngine {

class Failure : public std::exception {
public:
    explicit Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    // The final sentence the user sees, unchanged.
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace WorkbookEngine
