// Pictures of office previews drawn by LibreOffice, for a person to look at: the artifacts
// panel's "预览" of a workbook after a chart was added in its editor, the editor's "预览文件"
// right after "生成", and the version history's two versions side by side after a comparison
// that failed, drawn and, without LibreOffice, as their facts. Run it on a real display server
// inside the test session (LibreOffice runs through tests/support/bounded-soffice):
//   QT_QPA_PLATFORM=xcb scripts/test-session build-tests/bin/office_preview_shots OUT
#include "ArtifactHistoryView.h"
#include "ArtifactLibrary.h"
#include "ArtifactPreviewPane.h"
#include "ArtifactStore.h"
#include "ArtifactsView.h"
#include "FileOpener.h"
#include "FilePreview.h"
#include "OfficeTestPlaces.h"
#include "SavePanel.h"
#include "WorkbookBuilderDialog.h"
#include "WorkbookEditor.h"
#include "WorkbookEditorState.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include <cstdio>

namespace {

constexpr int officeTimeout = 400000;

// The library's store, except that every comparison fails, as one does when a version file is
// unreadable: the history then shows the two versions side by side.
class FailingComparisons : public LibraryArtifactStore {
public:
    using LibraryArtifactStore::LibraryArtifactStore;
    QCoro::Task<WorkbookEngine::Result> compareWorkbooks(QUrl, QUrl) override {
        throw WorkbookEngine::Failure(QStringLiteral("工作簿组件未完成操作。"));
        co_return WorkbookEngine::Result{};
    }
};

bool waitFor(const std::function<bool()>& done, int timeout = 60000) {
    return QTest::qWaitFor(done, timeout);
}

bool drawn(FilePreview* preview) {
    return preview &&
           waitFor([&] { return preview->kind() != FilePreview::Kind::converting; }, officeTimeout);
}

// Shows the top of the last page of a drawn preview, where the chart's sheet prints.
void showLastPage(FilePreview* preview) {
    QPdfView* view = preview->pdfView();
    if (view && preview->kind() == FilePreview::Kind::pdf)
        view->pageNavigator()->jump(preview->document()->pageCount() - 1, {});
}

bool save(QWidget* widget, const QString& out, const QString& name) {
    QTest::qWait(1500);
    const bool saved = widget->grab().save(QDir(out).filePath(name));
    std::printf("%s %s\n", saved ? "saved" : "NOT SAVED", qPrintable(name));
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: office_preview_shots OUTPUT-FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    OfficeTestPlaces places;
    OfficePreviews office(places.libreOffice());
    OfficePreviews::setShared(&office);

    QTemporaryDir scratch;
    const QString project = scratch.filePath(QStringLiteral("季度项目"));
    QDir().mkpath(project);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl, sys\n"
                                 "wb = openpyxl.Workbook(); ws = wb.active; ws.title = '销售'\n"
                                 "for row in [('地区', '销量'), ('华东', 320), ('华北', 210),\n"
                                 "            ('华南', 265), ('西部', 140)]:\n"
                                 "    ws.append(row)\n"
                                 "wb.save(sys.argv[1])\n"),
                  project + QStringLiteral("/季度销量.xlsx")});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return 1;

    ArtifactLibrary library(scratch.filePath(QStringLiteral("support")),
                            WorkbookEngine::Helper{QStringLiteral(ZT_BIN_DIR "/ZorvelWorkbook")});
    FailingComparisons store(library);
    DesktopFileOpener files;
    FileDialogSavePanel savePanel;
    const ArtifactWorkspace workspace =
        ArtifactWorkspace::forProject(QStringLiteral("alice"), project);
    const ArtifactsView::Services services{&store, &files, &savePanel,
                                           WorkbookEditor::factory(files, savePanel)};

    QWidget window;
    // The panel as the project's window shows it.
    const auto openPanel = [&] {
        auto panel = std::make_unique<ArtifactsView>(
            workspace, [](const QString&) {}, services, &window);
        panel->setWindowFlag(Qt::Dialog);
        panel->resize(ArtifactsView::idealWidth, ArtifactsView::idealHeight);
        panel->show();
        return panel;
    };
    window.setWindowTitle(QStringLiteral("Zorvel Tamsel"));
    window.resize(1140, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    bool ok = true;
    {
        const std::unique_ptr<ArtifactsView> shown = openPanel();
        ArtifactsView& panel = *shown;
        ok = ok && waitFor([&] { return !panel.refreshing() && panel.current(); });

        // The chart, through the editor's form as a user adds it.
        panel.setSection(ArtifactsView::Section::edit);
        auto* editor = qobject_cast<WorkbookEditor*>(panel.editor());
        ok = ok && editor && waitFor([&] { return editor->state().page().has_value(); });
        if (!ok)
            return 1;
        editor->openBuilder(WorkbookEditor::Builder::chart);
        editor->builderDialog()->rangeField()->setText(QStringLiteral("A1:B5"));
        QTest::mouseClick(editor->builderDialog()->generateButton(), Qt::LeftButton);
        ok = ok && waitFor([&] { return !editor->state().busy(); });

        // "预览文件" right after "生成": the first page, then the chart's.
        editor->openPreview();
        ProjectArtifactPreview* sheet = editor->previewSheet();
        ok = ok && sheet && drawn(sheet->preview());
        ok = ok && save(sheet, out, QStringLiteral("editor-preview-after-generate.png"));
        showLastPage(sheet->preview());
        ok = ok && save(sheet, out, QStringLiteral("editor-preview-after-generate-chart.png"));
        sheet->close();

        // The panel's "预览", drawn again after the save.
        panel.setSection(ArtifactsView::Section::preview);
        ok = ok && waitFor([&] { return !panel.refreshing(); });
        panel.sync();
        ok = ok && panel.previewPane() && drawn(panel.previewPane()->filePreview());
        ok = ok && save(&panel, out, QStringLiteral("panel-preview.png"));
        showLastPage(panel.previewPane()->filePreview());
        ok = ok && save(&panel, out, QStringLiteral("panel-preview-chart.png"));

        // The history: the version with the chart beside the one before it.
        panel.setSection(ArtifactsView::Section::history);
        ArtifactHistoryView* history = panel.history();
        const QList<ArtifactLibrary::Version> versions = panel.current()->versions;
        ok = ok && versions.size() >= 2;
        if (ok) {
            history->pickEarlier(versions.at(1).id);
            ok = waitFor(
                [&] { return history->content() == ArtifactHistoryView::Content::sideBySide; });
            for (FilePreview* preview : history->previews()) {
                ok = ok && drawn(preview);
                showLastPage(preview);
            }
            ok = ok && save(&panel, out, QStringLiteral("history-side-by-side.png"));
        }
    }

    // The same without LibreOffice: each version's facts, named by the artifact and its date.
    OfficePreviews::setShared(nullptr);
    {
        const std::unique_ptr<ArtifactsView> shown = openPanel();
        ArtifactsView& panel = *shown;
        ok = ok && waitFor([&] { return !panel.refreshing() && panel.current(); });
        panel.setSection(ArtifactsView::Section::history);
        const QList<ArtifactLibrary::Version> versions = panel.current()->versions;
        if (ok && versions.size() >= 2) {
            panel.history()->pickEarlier(versions.at(1).id);
            ok = waitFor([&] {
                return panel.history()->content() == ArtifactHistoryView::Content::sideBySide;
            });
            ok = ok && save(&panel, out, QStringLiteral("history-side-by-side-facts.png"));
        }
    }
    std::printf("%s\n", ok ? "done" : "failed");
    return ok ? 0 : 1;
}
