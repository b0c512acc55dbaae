#pragma once

#include "ArtifactsView.h"
#include "FakeArtifactStore.h"
#include "FileOpener.h"
#include "ProjectTree.h"
#include "SavePanel.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <memory>

// Records what the panel asks of the desktop.
class RecordingOpener : public FileOpener {
public:
    QList<QUrl> revealed;
    bool open(const QUrl&) override { return true; }
    void reveal(const QUrl& file) override { revealed << file; }
};

// Answers like a user who picks `answer` (or cancels, when it is empty).
class ScriptedSavePanel : public SavePanel {
public:
    QString answer;
    QString proposed;
    void choose(QWidget*, const QString& proposedName,
                std::function<void(const QString&)> chosen) override {
        proposed = proposedName;
        if (!answer.isEmpty())
            chosen(answer);
    }
};

// A panel over a fake store, a recording file manager and a scripted save panel, for a project
// laid out in a throw-away folder.
class PanelFixture : public ::testing::Test {
protected:
    using Operation = FakeArtifactStore::Operation;
    using Section = ArtifactsView::Section;

    PanelFixture()
        : workspace{QUrl::fromLocalFile(tree.folder(QStringLiteral("月报项目"))),
                    QStringLiteral("ws")} {}

    ArtifactsView::Services services(bool withEditor = true) {
        ArtifactsView::Services made;
        made.store = &store;
        made.opener = &opener;
        made.savePanel = &savePanel;
        if (withEditor) {
            made.editor = [this](const WorkbookEditorContext& context, QWidget* parent) {
                ++editorsBuilt;
                auto* editor = new QWidget(parent);
                editor->setObjectName(context.artifact.path);
                return editor;
            };
        }
        return made;
    }

    // A panel whose first scan waits for the test.
    ArtifactsView& open(bool withEditor = true) {
        view = std::make_unique<ArtifactsView>(
            workspace, [this](const QString& text) { requests << text; }, services(withEditor));
        view->resize(ArtifactsView::idealWidth, ArtifactsView::idealHeight);
        view->show();
        return *view;
    }

    // An item at `path` with `versions` versions (newest first) and, when `live`, its file.
    ArtifactLibrary::Item item(const QString& path, bool live = true, int versions = 1) {
        ArtifactLibrary::Item made;
        made.path = path;
        if (live)
            made.url = QUrl::fromLocalFile(tree.file(QStringLiteral("月报项目/") + path));
        for (int i = versions; i > 0; --i) {
            ArtifactLibrary::Version version;
            version.id = QUuid::createUuid();
            version.date = QDateTime(QDate(2026, 3, 1), QTime(9, i, 0), Qt::UTC);
            version.reason = i == 1 ? QStringLiteral("任务前") : QStringLiteral("任务后");
            version.digest = QStringLiteral("d%1").arg(i);
            made.versions.append(version);
        }
        return made;
    }

    // A save of `path` in `in` through the store, as an editor makes it, answered at once.
    void saveThroughStore(const QString& path, const ArtifactWorkspace& in) {
        auto saving = store.updateWorkbook(path, in, {}, QStringLiteral("d1"));
        EXPECT_TRUE(store.answer(Operation::updateWorkbook, WorkbookEngine::Result{}));
    }
    void saveThroughStore(const QString& path = QStringLiteral("a.xlsx")) {
        saveThroughStore(path, workspace);
    }

    static ArtifactLibrary::Inventory inventory(QList<ArtifactLibrary::Item> items) {
        ArtifactLibrary::Inventory made;
        made.items = std::move(items);
        return made;
    }

    ProjectTree tree;
    ArtifactWorkspace workspace;
    FakeArtifactStore store;
    RecordingOpener opener;
    ScriptedSavePanel savePanel;
    QStringList requests;
    int editorsBuilt = 0;
    std::unique_ptr<ArtifactsView> view;
};
