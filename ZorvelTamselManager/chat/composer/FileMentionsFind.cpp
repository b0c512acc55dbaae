#include "FileMentions.h"

#include "NaturalOrder.h"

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
                     [](const QString& a, const QString& b) { return NaturalOrder::less(a, b); });
    return found;
}
