#include "FileMentions.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

struct ToolWords {
    AppTool::Kind kind;
    const char16_t* keywords;
};

constexpr ToolWords toolWords[] = {
    {AppTool::Kind::computer, u"computer mac"},
    {AppTool::Kind::browser, u"browser chrome safari edge"},
};

bool skipped(const QString& name) {
    return name == QLatin1String("node_modules") || name == QLatin1String("DerivedData") ||
           name == QLatin1String("__pycache__");
}

// The file browser's order: letters without regard to case, and runs of digits by their value,
// so "file2" comes before "file10". Written out rather than left to the collator, which ignores
// its numeric mode under the C locale.
int naturalCompare(QStringView a, QStringView b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            QStringView da = a.mid(i, ei - i), db = b.mid(j, ej - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const char32_t ca = QChar::toCaseFolded(a.at(i).unicode());
        const char32_t cb = QChar::toCaseFolded(b.at(j).unicode());
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

QList<AppTool> FileMentions::tools(const QString& query) {
    QList<AppTool> matching;
    for (const AppTool& tool : AppTool::allCases()) {
        if (query.isEmpty()) {
            matching.append(tool);
            continue;
        }
        for (const ToolWords& words : toolWords) {
            if (words.kind != tool.kind())
                continue;
            const QString text = tool.rawValue() + u' ' + QString::fromUtf16(words.keywords);
            if (text.contains(query, Qt::CaseInsensitive))
                matching.append(tool);
        }
    }
    return matching;
}

QStringList FileMentions::find(const QString& folder, const QString& query, std::stop_token stop) {
    const QFileInfo root(folder);
    if (!root.isDir() || !root.isReadable())
        return {};
    const QDir base(root.absoluteFilePath());

    // Depth first, a folder before its contents: a stack of entries still to visit, each
    // folder's entries pushed in reverse so that they come off in name order.
    const auto listed = [&](const QString& relativeFolder) {
        const QDir dir(relativeFolder.isEmpty() ? base.path() : base.filePath(relativeFolder));
        // Without QDir::Hidden the dot entries are left out; an unreadable folder lists nothing.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        QList<std::pair<QString, QFileInfo>> children;
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            const QString name = it->fileName();
            children.append({relativeFolder.isEmpty() ? name : relativeFolder + u'/' + name, *it});
        }
        return children;
    };

    QStringList found;
    QList<std::pair<QString, QFileInfo>> pending = listed(QString());
    while (!pending.isEmpty()) {
        if (stop.stop_requested())
            return {};
        const auto [relative, entry] = pending.takeLast();
        if (skipped(entry.fileName()))
            continue;
        // A link is listed like any entry but never entered: a link to a parent folder would
        // walk in circles, and one to elsewhere leads outside the project.
        if (entry.isDir() && !entry.isSymLink())
            pending.append(listed(relative));
        if (!query.isEmpty() && !relative.contains(query, Qt::CaseInsensitive))
            continue;
        found.append(relative);
        if (found.size() >= limit)
            break;
    }
    if (stop.stop_requested())
        return {};

    std::stable_sort(found.begin(), found.end(),
                     [](const QString& a, const QString& b) { return naturalCompare(a, b) < 0; });
    return found;
}
