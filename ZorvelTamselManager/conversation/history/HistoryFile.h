#pragma once

#include "ChatThread.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The stored form of an account's conversations: one compact JSON array of thread objects, keys
// in field order, absent optionals left out, UUIDs in upper case, dates as seconds since
// 2001-01-01 00:00:00 UTC.
namespace HistoryFile {

QByteArray encode(const QList<ChatThread>& threads);

// All or nothing: nullopt when any thread or entry breaks the form, so a damaged file never loads
// half of its conversations.
std::optional<QList<ChatThread>> decode(const QByteArray& data);

// Date <-> seconds since 2001-01-01 00:00:00 UTC.
double referenceSeconds(const QDateTime& date);
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

} // namespace HistoryFile
