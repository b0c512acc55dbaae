/*
 * Keeps one highlighted position over two groups of rows, tools and then found files, and turns
 * clicks and forwarded keys into the callbacks in m_actions. setSearch picks the tools at once and
 * hands the file search to a pool thread; a watcher brings the result back to the widget's thread,
 * where rebuild recreates the rows. Row buttons must stay parallel to m_tools and m_items, so a
 * change to either list has to be followed by rebuild before highlight or handle runs.
 */
#include "FileMentions.h"

#include "ChatColors.h"
#include "ComposerMenuRow.h"
#include "Fonts.h"
#include "PlainText.h"
#include "Symbols.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Shared by the row look, the list's height and the scroll offset in highlight, which assumes rows
// stacked at exactly this pitch.
constexpr int fileRowHeight = 24;
constexpr int visibleFileRows = 4;

QString symbolOf(const AppTool& tool) {
    return tool.kind() == AppTool::Kind::computer ? QStringLiteral("desktopcomputer")
                                                  : QStringLiteral("globe");
}

QString descriptionOf(const AppTool& tool) {
    return tool.kind() == AppTool::Kind::computer ? QStringLiteral("读取和操作本机应用")
                                                  : QStringLiteral("读取和操作浏览器窗口");
}

// Takes no focus, so a click leaves the keyboard with the editor whose keys reach handle.
QPushButton* footerButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

FileMentions::FileMentions(Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("FileMentions"));
    Fonts::apply(this, 13);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(7, 7, 7, 7);
    column->setSpacing(4);

    m_toolRows = new QVBoxLayout;
    m_toolRows->setSpacing(4);
    m_toolRows->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_toolRows);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    auto* browse = footerButton(QStringLiteral("选取文件或文件夹…"), this);
    browse->setObjectName(QStringLiteral("browse"));
    connect(browse, &QPushButton::clicked, this, [this] {
        if (m_actions.browse)
            m_actions.browse();
    });
    footer->addWidget(browse);
    m_chooseProject = footerButton(QStringLiteral("选择项目以搜索"), this);
    m_chooseProject->setObjectName(QStringLiteral("chooseProject"));
    connect(m_chooseProject, &QPushButton::clicked, this, [this] {
        if (m_actions.chooseProject)
            m_actions.chooseProject();
    });
    footer->addWidget(m_chooseProject);
    footer->addStretch(1);
    column->addLayout(footer);

    m_empty = PlainText::label(QStringLiteral("未找到匹配项，可从文件管理器选取。"), this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    m_empty->setFont(Fonts::ui(11));
    ComposerMenuRow::mute(m_empty);
    column->addWidget(m_empty);

    m_files = ComposerMenuRow::list(QStringLiteral("fileList"), &m_fileRows, this);
    column->addWidget(m_files);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

// Asks the worker to stop but does not wait for it. The task holds copies of the folder, query and
// token and no pointer to this widget, so it may end later.
FileMentions::~FileMentions() {
    if (m_stop)
        m_stop->request_stop();
}

// An unchanged project and query keep the highlight and any search still running. m_started lets
// the first call through even when its values equal the stored ones.
void FileMentions::setSearch(const std::optional<QString>& project, const QString& query) {
    if (m_started && project == m_project && query == m_query)
        return;
    m_started = true;
    m_project = project;
    m_query = query;
    m_tools = tools(query);
    startSearch();
}

// The project, query and tools stay, so tool rows are still built here; only the files, the
// highlight and the started mark are reset.
void FileMentions::clear() {
    cancelSearch();
    m_started = false;
    m_items.clear();
    m_index = 0;
    rebuild();
}

void FileMentions::cancelSearch() {
    if (m_stop)
        m_stop->request_stop();
    if (m_watcher) {
        // The old run's result is dropped: its watcher goes without reporting.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

void FileMentions::paintEvent(QPaintEvent*) {
    ComposerMenuRow::paintPanel(this);
}

// Without a project searchFinished is emitted before this returns; with one it comes later, and a
// cancelled search never emits it.
void FileMentions::startSearch() {
    cancelSearch();
    m_items.clear();
    m_index = 0;
    rebuild();
    if (!m_project) {
        emit searchFinished();
        return;
    }
    // A stop source cannot be reset after a request, so each run gets its own. The old token
    // shares the old stop state and still sees the request once its source is gone.
    m_stop = std::make_unique<std::stop_source>();
    m_watcher = new QFutureWatcher<QStringList>(this);
    connect(m_watcher, &QFutureWatcher<QStringList>::finished, this, [this] {
        m_items = m_watcher->result();
        m_watcher->deleteLater();
        // Cleared before the signal, so that listeners see searching() as false. The highlight is
        // left alone: files are added after the tools, so a tool row chosen meanwhile keeps its
        // index.
        m_watcher = nullptr;
        rebuild();
        emit searchFinished();
    });
    // Set after the connection, so that a search that ends quickly is still reported.
    m_watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(),
                          [folder = *m_project, query = m_query, stop = m_stop->get_token()] {
                              return find(folder, query, stop);
                          }));
}

void FileMentions::rebuild() {
    for (ComposerMenuRow* row : std::as_const(m_toolButtons))
        retire(row);
    m_toolButtons.clear();
    const QColor symbolColour = ChatColors::of(this).strongForeground;
    for (const AppTool& tool : std::as_const(m_tools)) {
        ComposerMenuRow::Look look;
        look.icon = Symbols::icon(symbolOf(tool), symbolColour);
        look.iconWidth = 20;
        look.textFont = Fonts::ui(13, QFont::DemiBold);
        look.detailFont = Fonts::ui(13);
        look.height = 28;
        look.spacing = 9;
        look.highlightOpacity = 0.14;
        auto* row = new ComposerMenuRow(tool.rawValue(), descriptionOf(tool), look, this);
        row->setAccessibleName(QStringLiteral("引用") + tool.rawValue());
        // The tool is captured by value because m_tools may be replaced while the row exists.
        connect(row, &QAbstractButton::clicked, this, [this, tool] {
            if (m_actions.selectTool)
                m_actions.selectTool(tool);
        });
        m_toolRows->addWidget(row);
        m_toolButtons.append(row);
    }

    for (ComposerMenuRow* row : std::as_const(m_fileButtons))
        retire(row);
    m_fileButtons.clear();
    for (const QString& item : std::as_const(m_items)) {
        ComposerMenuRow::Look look;
        look.textFont = Fonts::ui(13);
        look.height = fileRowHeight;
        look.highlightOpacity = 0.15;
        look.elide = Qt::ElideMiddle;
        auto* row = new ComposerMenuRow(item, QString(), look, m_files->widget());
        row->setToolTip(PlainText::tooltip(item));
        connect(row, &QAbstractButton::clicked, this, [this, item] {
            if (m_actions.pick && m_project)
                m_actions.pick(QUrl::fromLocalFile(QDir(*m_project).filePath(item)));
        });
        m_fileRows->addWidget(row);
        m_fileButtons.append(row);
    }

    m_chooseProject->setVisible(!m_project);
    m_empty->setVisible(m_project && m_items.isEmpty());
    m_files->setVisible(m_project && !m_items.isEmpty());
    // Three files give 72 pixels, ten give 96 and the rest scroll.
    m_files->setFixedHeight(int(std::min<qsizetype>(m_items.size(), visibleFileRows)) *
                            fileRowHeight);
    highlight();
    updateGeometry();
}

// m_index counts through both groups: with two tools, index 3 is file row 1.
void FileMentions::highlight() {
    const int toolCount = int(m_tools.size());
    for (int i = 0; i < toolCount; ++i)
        m_toolButtons.at(i)->setHighlighted(m_index == i);
    for (int i = 0; i < m_fileButtons.size(); ++i)
        m_fileButtons.at(i)->setHighlighted(m_index == toolCount + i);
    // The least scroll that shows the highlighted file row; a tool row scrolls nothing.
    const int file = m_index - toolCount;
    // Aims at the row's middle with half a row as margin, so row 1 asks for 24 to 48.
    if (file >= 0 && file < m_fileButtons.size())
        m_files->ensureVisible(0, file * fileRowHeight + fileRowHeight / 2, 0, fileRowHeight / 2);
}

// With no rows, Return and Tab open the file panel, while keypad Enter and the arrows go back to
// the editor as not taken.
bool FileMentions::handle(int key) {
    const int rows = rowCount();
    switch (key) {
    case Qt::Key_Escape:
        if (m_actions.dismiss)
            m_actions.dismiss();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Tab:
        if (rows == 0) {
            if (m_actions.browse)
                m_actions.browse();
            return true;
        }
        activate(std::min(rows - 1, m_index));
        return true;
    case Qt::Key_Enter:
        if (rows == 0)
            return false;
        activate(std::min(rows - 1, m_index));
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (rows == 0)
            return false;
        // Wraps at both ends: with six rows, Up from 0 gives 5 and Down from 5 gives 0. Adding
        // rows - 1 avoids a negative remainder.
        m_index = key == Qt::Key_Up ? (m_index + rows - 1) % rows : (m_index + 1) % rows;
        highlight();
        return true;
    default:
        return false;
    }
}

// Expects a row from 0 to rowCount() - 1; it ends in the same callbacks as a click on that row.
void FileMentions::activate(int row) {
    const int toolCount = int(m_tools.size());
    if (row < toolCount) {
        if (m_actions.selectTool)
            m_actions.selectTool(m_tools.at(row));
    } else if (m_actions.pick && m_project) {
        m_actions.pick(QUrl::fromLocalFile(QDir(*m_project).filePath(m_items.at(row - toolCount))));
    }
}
