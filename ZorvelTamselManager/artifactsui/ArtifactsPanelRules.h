#pragma once

#include "ArtifactLibrary.h"

#include <QList>
#include <QString>

#include <optional>

// The artifacts panel's rules that need no widget: which sections an item offers, how a row
// names it, what the footer says, which item stays selected after a scan, and the revision
// request text.
namespace ArtifactsPanel {

// The detail sections, in the picker's order; their titles are the segments' texts.
enum class Section { preview, edit, history };
QString title(Section section);

// The last component of a relative "/"-joined path, and what comes before it ("" at the root).
QString fileName(const QString& path);
QString folderOf(const QString& path);
// Whether the path's extension, lower-cased, is "xlsx".
bool isWorkbook(const QString& path);
// "tablecells" for a workbook, "doc" for anything else.
QString symbolFor(const QString& path);

// Whether the item can be edited in place: a workbook whose live file exists.
bool offersEditor(const ArtifactLibrary::Item& item);
// The sections the picker offers for an item; "编辑工作簿" only where an editor can be built.
QList<Section> sections(const ArtifactLibrary::Item& item, bool editorAvailable);

// The selection after a scan: kept when the new list still has it, else the first item, else none.
std::optional<QString> selectionAfter(const std::optional<QString>& selected,
                                      const ArtifactLibrary::Inventory& inventory);

// The footer's one line, or nothing when there is no footer. A problem comes first, then a
// failed capture, then a scan that stopped at a limit.
struct Footer {
    QString text;
    bool error = false; // drawn in red; the other lines are secondary
};
std::optional<Footer> footer(const QString& problem,
                             const std::optional<ArtifactLibrary::Inventory>& inventory);

// The fixed prefixes of the footer's error line; each ends with one space.
inline const QString scanProblem = QStringLiteral("无法读取成果记录。 ");
inline const QString comparisonProblem = QStringLiteral("版本可预览。对比未完成。 ");
inline const QString exportProblem = QStringLiteral("无法另存版本。 ");

// The comment with white space and line breaks removed at both ends.
QString trimmedComment(const QString& comment);
// The request handed to the composer for the artifact at `path`, written while `section` shows.
QString revisionRequest(const QString& path, Section section, const QString& comment);

} // namespace ArtifactsPanel
