#pragma once

#include "ArtifactLibrary.h"

#include <QListWidget>

#include <optional>

// The panel's list of artifacts: one row per item, in the inventory's order, with the file name
// and its symbol, the folder it is in (when not at the root) and "仅本机备份" when its live file
// is gone. Rows are known by the item's path.
class ArtifactFileList : public QListWidget {
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole, folderRole, backupOnlyRole, symbolRole };

    explicit ArtifactFileList(QWidget* parent = nullptr);

    // Rebuilds the rows when the items differ from the ones shown, and selects `selected`.
    // Emits nothing.
    void showItems(const QList<ArtifactLibrary::Item>& items,
                   const std::optional<QString>& selected);

    // The path of the row at `index`.
    QString pathAt(int index) const;

signals:
    // The user chose another row.
    void chosen(const QString& path);

private:
    QList<QStringList> m_shown; // what each row was built from
};
