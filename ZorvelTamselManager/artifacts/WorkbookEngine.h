#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <optional>

// The application's side of the workbook helper: one request written to a fresh run of
// ZorvelWorkbook, one response read back. The artifact store raises the same failure for its own
// checks, so every caller of the store shows one kind of sentence.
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

// What the helper is asked. Every member is always sent, in this order; a caller leaves the
// texts its operation does not use empty and `row`/`column` at 1. The initialisers let callers
// name only the members they use.
struct Request {
    QString operation{}; // "read", "edit", "chart", "pivot" or "diff"
    QString path{};
    QString output{};
    QString previous{};
    QString sheet{};
    QString cell{};
    QString value{};
    QString kind{};
    QString range{};
    QString group{};
    QString measure{};
    qint64 row = 1;
    qint64 column = 1;
};

// One cell of a page: as shown, its formula if any, its raw value, "number" or "text".
struct Cell {
    QString value;
    std::optional<QString> formula;
    QString editable;
    QString kind;
    bool operator==(const Cell&) const = default;
};

// One difference between two workbooks; `cell` is "工作表" for a sheet added or removed.
struct Change {
    QString sheet;
    QString cell;
    QString before;
    QString after;
    bool operator==(const Change&) const = default;
};

// The helper's answer; a member it left out stays empty. Which members are filled depends on the
// operation and is not checked here.
struct Result {
    std::optional<QString> error;
    std::optional<QStringList> sheets;
    std::optional<QString> sheet;
    std::optional<QStringList> columns;
    std::optional<QList<QList<Cell>>> rows;
    std::optional<QString> result;
    std::optional<QList<Change>> changes;
    std::optional<qint64> total;
};

// Which helper program runs and for how long. The default is the helper installed beside the
// application; tests point elsewhere.
struct Helper {
    QString program; // empty: installedHelper()
    std::chrono::milliseconds timeLimit = std::chrono::minutes(2);
};

// "ZorvelWorkbook" in the application executable's folder: the one place the helper is looked for.
QString installedHelper();

// Starts the helper, hands it the request and waits for its answer, blocking the calling thread.
// Throws Failure: the helper is missing or not executable, cannot be started or be given the
// request, ends badly, runs past the time limit (it is killed), answers something that does not
// decode, or answers with an "error" (that text, unchanged).
Result run(const Request& request, const Helper& helper = {});

// The request as one compact JSON object with all 13 members in order.
QByteArray encode(const Request& request);
// The helper's output as a Result; nullopt when it is not one (malformed, a member of the wrong
// type, a cell or change missing a required member). Unknown members are ignored.
std::optional<Result> decode(const QByteArray& output);

} // namespace WorkbookEngine
