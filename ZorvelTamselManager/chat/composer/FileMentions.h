#pragma once

#include "AppTool.h"

#include <QFutureWatcher>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class ComposerMenuRow;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The mention list: the window-task tools whose keywords match what was typed after "@", and
// the project's files and folders whose path contains it, in one list the arrow keys walk (tools
// first), with a button that opens the file panel and, without a project, one that chooses it.
// The file search runs on a worker thread; a newer query or project cancels the older search,
// whose result is dropped.
class FileMentions : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(AppTool)> selectTool;
        std::function<void(const QUrl&)> pick;
        std::function<void()> browse;
        std::function<void()> chooseProject;
        std::function<void()> dismiss;
    };

    FileMentions(Actions actions, QWidget* parent = nullptr);
    ~FileMentions() override;

    // The folder to search (none: no search, and the choose-project button) and the query. A
    // change of either starts a new search, which first empties the files and highlights row 0.
    void setSearch(const std::optional<QString>& project, const QString& query);

    // Forgets the search: the next `setSearch` starts afresh even with the same values, as a
    // list shown anew does.
    void clear();

    std::optional<QString> project() const { return m_project; }
    QString query() const { return m_query; }
    QList<AppTool> tools() const { return m_tools; }
    // The files found, as paths inside the project.
    QStringList items() const { return m_items; }
    int index() const { return m_index; }
    bool searching() const { return m_watcher != nullptr; }

    // A key pressed in the editor (a Qt::Key, without modifiers); true when the list took it.
    bool handle(int key);

    // The tools whose name or keywords contain `query`, ignoring case; all for an empty query.
    static QList<AppTool> tools(const QString& query);
    // Up to 40 entries below `folder` whose path inside it contains `query` (ignoring case), in
    // the walk's order and then sorted as a file browser would (digits by value). Hidden entries
    // and the build folders "node_modules", "DerivedData" and "__pycache__" are neither listed nor
    // entered, nor is any folder reached through a symbolic link. Empty when the folder cannot
    // be read or when `stop` is requested, which the walk checks at every entry.
    static QStringList find(const QString& folder, const QString& query, std::stop_token stop = {});

    static constexpr int limit = 40;

signals:
    void searchFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void cancelSearch();
    void startSearch();
    void rebuild();
    void highlight();
    void activate(int row);
    int rowCount() const { return int(m_tools.size() + m_items.size()); }

    Actions m_actions;
    std::optional<QString> m_project;
    QString m_query;
    bool m_started = false;
    QList<AppTool> m_tools;
    QStringList m_items;
    int m_index = 0;

    std::unique_ptr<std::stop_source> m_stop;
    QFutureWatcher<QStringList>* m_watcher = nullptr;

    QVBoxLayout* m_toolRows;
    QList<ComposerMenuRow*> m_toolButtons;
    QPushButton* m_chooseProject;
    QLabel* m_empty;
    QScrollArea* m_files;
    QVBoxLayout* m_fileRows;
    QList<ComposerMenuRow*> m_fileButtons;
};
