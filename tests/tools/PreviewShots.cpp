// Shows the file preview sheet for a Markdown file, a PNG, a PDF and a workbook on a main window
// and saves a picture of each into the folder given, for a person to look at. Run it on a real
// display server:
//   QT_QPA_PLATFORM=xcb scripts/test-session build-tests/bin/preview_shots OUT
#include "FileOpener.h"
#include "PreviewFixtures.h"
#include "ProjectArtifactPreview.h"
#include "SavePanel.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The first frames of a PDF page or a large image come a little after the window shows.
void settle() {
    QTest::qWait(1200);
}

// The sheets' buttons are not pressed, except the save, which is given its destination.
DesktopFileOpener files;
FileDialogSavePanel savePanel;

bool shoot(QWidget& window, const QString& file, const QString& out, const QString& picture) {
    auto* sheet = new ProjectArtifactPreview(ProjectArtifact{QUrl::fromLocalFile(file)}, &window,
                                             files, savePanel);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    if (!QTest::qWaitForWindowExposed(sheet))
        return false;
    settle();
    const bool saved = sheet->grab().save(QDir(out).filePath(picture));
    sheet->close();
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_shots OUTPUT-FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir project;
    const QString markdown = project.filePath(QStringLiteral("季度报告.md"));
    const QString png = project.filePath(QStringLiteral("chart.png"));
    const QString pdf = project.filePath(QStringLiteral("slides.pdf"));
    const QString workbook = project.filePath(QStringLiteral(
        "一个名字非常非常长的工作簿文件用来检查中间省略的效果_2024_第三季度_最终版.xlsx"));
    if (!PreviewFixtures::markdown(markdown) || !PreviewFixtures::png(png) ||
        !PreviewFixtures::pdf(pdf, 3) || !PreviewFixtures::write(workbook, "PK\x03\x04"))
        return 1;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Zorvel Tamsel"));
    window.resize(1140, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    bool ok = shoot(window, markdown, out, QStringLiteral("preview-markdown.png")) &&
              shoot(window, png, out, QStringLiteral("preview-png.png")) &&
              shoot(window, pdf, out, QStringLiteral("preview-pdf.png")) &&
              shoot(window, workbook, out, QStringLiteral("preview-facts.png"));

    // The failure alert over the sheet, as the screen shows both.
    auto* sheet = new ProjectArtifactPreview(ProjectArtifact{QUrl::fromLocalFile(markdown)},
                                             &window, files, savePanel);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    ok = ok && QTest::qWaitForWindowExposed(sheet);
    sheet->saveCopy(markdown + QStringLiteral("/副本.md"));
    settle();
    ok = ok && sheet->alert() &&
         QGuiApplication::primaryScreen()->grabWindow(0).save(
             QDir(out).filePath(QStringLiteral("preview-alert.png")));
    sheet->close();
    std::printf("%s\n", ok ? "saved" : "failed");
    return ok ? 0 : 1;
}
