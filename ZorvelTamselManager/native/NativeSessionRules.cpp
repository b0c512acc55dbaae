/*
 * Builds the values NativeSession needs to start the CLI and to hand it the draft. Command line
 * and environment extend what ChatRunner supplies. While a draft waits, the session polls
 * showsPrompt() with the terminal's rows, and insertDraft() sends only what filteredDraft() lets
 * through. No function here keeps state.
 */
#include "NativeSessionRules.h"

#include "CanonicalUuid.h"
#include "ChatRunner.h"

#include <QFileInfo>

namespace {

QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

namespace NativeSessionRules {

QStringList arguments(const NativeSessions::Launch& launch) {
    QStringList list = {QStringLiteral("--no-daemon"), QStringLiteral("--model"), launch.model};
    list << ChatRunner::overrides() << launch.options.arguments();
    // Anything but a session id stays off the command line.
    if (launch.fork && CanonicalUuid::matches(*launch.fork))
        list << QStringLiteral("fork") << *launch.fork;
    return list;
}

QStringList environment(const QString& home, const QString& agentHome) {
    QProcessEnvironment entries = ChatRunner::environment(home, agentHome);
    // insert() replaces an inherited value, so the CLI sees these two whatever terminal the
    // application was started from.
    entries.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    entries.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    return entries.toStringList();
}

QString caption(const NativeSessions::Launch& launch) {
    const QString kind =
        launch.fork ? QStringLiteral("当前对话的原生分支") : QStringLiteral("原生会话");
    const QString folder = QFileInfo(launch.project.toLocalFile()).fileName();
    return kind + QStringLiteral("  ·  ") + folder;
}

QSize sheetSize(const QSize& parent) {
    // A 1200x700 parent gives 960x620, an 800x600 one 800x555. Smaller results are raised by the
    // minimum size that present() sets first.
    return QSize(qMin(parent.width(), 960), qMin(parent.height() - 45, 620));
}

QString filteredDraft(const QString& draft) {
    QString kept;
    kept.reserve(draft.size());
    // Whole code points are classified, so a surrogate pair is kept or dropped as one. An escape
    // followed by "[201~" leaves just the plain text "[201~".
    for (const char32_t c : draft.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool dropped = (category == QChar::Other_Control && c != U'\t' && c != U'\n') ||
                             category == QChar::Other_Format;
        if (!dropped)
            kept += QString::fromUcs4(&c, 1);
    }
    return kept;
}

bool showsPrompt(const QStringList& rows) {
    for (const QString& row : rows) {
        // The whole row must match, so a row with other text around the prompt does not count.
        if (trimSpacesAndTabs(row) == promptRow)
            return true;
    }
    return false;
}

} // namespace NativeSessionRules
