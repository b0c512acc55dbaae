/*
 * Holds the panel's decisions as functions of their arguments, with no widgets or stored state:
 * which sections an item offers, which row stays selected, what the footer says and how a change
 * request is worded. Paths use "/" between folders, and the tests for workbooks and the editor
 * build on fileName().
 */
#include "ArtifactsPanelRules.h"

namespace ArtifactsPanel {

QString title(Section section) {
    switch (section) {
    case Section::preview:
        return QStringLiteral("预览");
    case Section::edit:
        return QStringLiteral("编辑工作簿");
    case Section::history:
        return QStringLiteral("版本历史");
    }
    return {};
}

QString fileName(const QString& path) {
    return path.section(u'/', -1);
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // "a/b/c.txt" gives "a/b"; a file at the root gives an empty string.
    return slash < 0 ? QString() : path.left(slash);
}

bool isWorkbook(const QString& path) {
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Letter case is ignored, so "Report.XLSX" counts, but a file named "xlsx" without a dot does
    // not.
    return dot >= 0 && name.mid(dot + 1).toLower() == QStringLiteral("xlsx");
}

QString symbolFor(const QString& path) {
    return isWorkbook(path) ? QStringLiteral("tablecells") : QStringLiteral("doc");
}

bool offersEditor(const ArtifactLibrary::Item& item) {
    // A workbook path is not enough: an item without a URL gets no editor.
    return isWorkbook(item.path) && item.url.has_value();
}

QList<Section> sections(const ArtifactLibrary::Item& item, bool editorAvailable) {
    if (editorAvailable && offersEditor(item))
        return {Section::preview, Section::edit, Section::history};
    return {Section::preview, Section::history};
}

std::optional<QString> selectionAfter(const std::optional<QString>& selected,
                                      const ArtifactLibrary::Inventory& inventory) {
    // Keeps the selection while its path is still listed, otherwise falls to the first item, or to
    // none when the list is empty.
    if (selected) {
        for (const ArtifactLibrary::Item& item : inventory.items) {
            if (item.path == *selected)
                return selected;
        }
    }
    if (inventory.items.isEmpty())
        return std::nullopt;
    return inventory.items.constFirst().path;
}

std::optional<Footer> footer(const QString& problem,
                             const std::optional<ArtifactLibrary::Inventory>& inventory) {
    // One message is shown at a time: a reported problem hides the inventory's notices, and a
    // failed capture comes before a reached limit.
    if (!problem.isEmpty())
        return Footer{problem, true};
    if (inventory && inventory->captureFailed)
        return Footer{QStringLiteral("部分文件的本机版本无法保存。"), false};
    if (inventory && inventory->limited)
        return Footer{QStringLiteral("扫描或备份达到本次上限，部分文件或版本未收录。"), false};
    return std::nullopt;
}

QString trimmedComment(const QString& comment) {
    // QString::trimmed takes every Unicode space and line or paragraph break at both ends.
    return comment.trimmed();
}

QString revisionRequest(const QString& path, Section section, const QString& comment) {
    QString text = QStringLiteral("请修改当前项目中的文件「") + path + QStringLiteral("」");
    if (section == Section::history)
        text += QStringLiteral("（参考历史版本，请先检查当前文件）");
    // The trimmed comment starts on its own line after the sentence naming the file.
    return text + QStringLiteral("。\n") + trimmedComment(comment);
}

} // namespace ArtifactsPanel
