// Office previews of workbooks against LibreOffice's own time, which is their floor: a bare
// `soffice --headless --convert-to pdf` of the same file with the same page range, run in this
// program beside each first preview. Two workbooks: 1,000 rows with a chart made by the workbook
// helper, and 200,000 rows (the preview asks for its first 20 pages only).
//
//   build with -DZT_BUILD_BENCH=ON, then:
//   scripts/test-session build/bench/office_preview_bench [benchmark flags]
//   (the preview is drawn off screen unless QT_QPA_PLATFORM names a platform)
//   (ZT_BENCH_DIR names the folder for the workbooks and the cache, /var/tmp by default)
//
// The aims are checked, and a run that misses one fails like a run whose work failed:
// - first preview (LibreOffice cold, nothing kept) within 1.2 times the floor;
// - a kept preview's first page drawn in under 100 ms (median of the runs);
// - no stall of the main thread over 16 ms while a conversion runs (a 2 ms timer's largest gap,
//   less the time the system kept the ready thread waiting for a processor, which is reported
//   beside it);
// - a fresh profile for every run (what keeps one run's changes from the next) costs at most a
//   tenth more than a profile that earlier runs set up: the same conversion in the same sandbox,
//   the two in turn.

#include "BenchMain.h"
#include "BenchWorkbook.h"
#include "FilePreview.h"
#include "OfficeFormat.h"
#include "OfficePreviews.h"
#include "OfficeProfile.h"
#include "OfficeSandbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double firstPreviewAim = 1.2;
constexpr double cachedAimMs = 100;
constexpr double stallAimMs = 16;
constexpr double freshProfileAim = 1.1;
constexpr int officeTimeout = 300000;

QString benchFolder() {
    const QString chosen = qEnvironmentVariable("ZT_BENCH_DIR");
    return (chosen.isEmpty() ? QStringLiteral("/var/tmp") : chosen) +
           QStringLiteral("/zt-office-preview-bench");
}

QString workbookPath(int rows) {
    return benchFolder() + QStringLiteral("/ledger-%1.xlsx").arg(rows);
}

std::string text(const QString& value) {
    return value.toStdString();
}

// A ledger: region (shared string), customer (shared string), quantity and amount.
void writeLedger(const QString& path, int rows) {
    std::vector<std::string> strings;
    for (int i = 0; i < 12; ++i)
        strings.push_back("区域 " + std::to_string(i));
    for (int i = 0; i < 500; ++i)
        strings.push_back("客户 " + std::to_string(i));
    wbbench::writeWorkbook(
        text(path), strings, "A1:D" + std::to_string(rows), rows, [](int r) -> std::string {
            const std::string n = std::to_string(r);
            if (r == 1)
                return "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>区域</t></is></c>"
                       "<c r=\"B1\" t=\"inlineStr\"><is><t>金额</t></is></c>"
                       "<c r=\"C1\" t=\"inlineStr\"><is><t>客户</t></is></c>"
                       "<c r=\"D1\" t=\"inlineStr\"><is><t>数量</t></is></c></row>";
            return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 12) +
                   "</v></c><c r=\"B" + n + "\"><v>" + std::to_string(100 + (r * 37) % 900) +
                   ".5</v></c><c r=\"C" + n + "\" t=\"s\"><v>" + std::to_string(12 + r % 500) +
                   "</v></c><c r=\"D" + n + "\"><v>" + std::to_string(r % 97 + 1) +
                   "</v></c></row>";
        });
}

// The workbook of `rows` rows, made once; the smaller gets a column chart of its first two
// columns through the helper, as the editor's chart form asks for one.
QString workbook(int rows) {
    const QString path = workbookPath(rows);
    if (QFile::exists(path))
        return path;
    QDir().mkpath(benchFolder());
    if (rows > 10000) {
        writeLedger(path, rows);
        return path;
    }
    const QString data = path + QStringLiteral(".data.xlsx");
    writeLedger(data, rows);
    const std::string request =
        "{\"operation\":\"chart\",\"path\":\"" + text(data) + "\",\"output\":\"" + text(path) +
        "\",\"sheet\":\"\",\"kind\":\"column\",\"range\":\"A1:B" + std::to_string(rows) +
        "\",\"group\":\"\",\"measure\":\"\",\"row\":1,\"column\":1,\"cell\":\"\",\"value\":\"\","
        "\"previous\":\"\"}";
    wbbench::helperAnswer(wbtest::runProcess({ZT_BIN_DIR "/ZorvelWorkbook"}, request).output);
    QFile::remove(data);
    return path;
}

OfficePreviews::Settings settings() {
    OfficePreviews::Settings made = OfficePreviews::Settings::standard();
    made.cacheFolder = benchFolder() + QStringLiteral("/cache");
    return made;
}

OfficePreviews& office() {
    static OfficePreviews* made = [] {
        auto* previews = new OfficePreviews(settings(), qApp);
        OfficePreviews::setShared(previews);
        return previews;
    }();
    return *made;
}

void forgetKeptPreviews() {
    QDir(office().settings().cacheFolder + QStringLiteral("/previews")).removeRecursively();
}

// LibreOffice left to itself, with a profile of its own that earlier runs set up.
double floorSeconds(const QString& file) {
    const QString out = benchFolder() + QStringLiteral("/bare");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const wbtest::RunResult run = wbtest::runProcess(
        {"/usr/bin/soffice", "--headless", "--norestore",
         "-env:UserInstallation=file://" + text(benchFolder()) + "/bare-profile", "--convert-to",
         text(OfficeFormat::pdfFilter(OfficeFormat::Family::workbook, 20)), "--outdir", text(out),
         text(file)});
    if (run.status != 0 ||
        !QFile::exists(out + u'/' + QFileInfo(file).completeBaseName() + QStringLiteral(".pdf")))
        throw wbbench::BenchFailure("LibreOffice did not convert " + text(file));
    return run.seconds;
}

// One preview of `file` in a fresh view, timed from the moment it is asked for until its first
// page has been drawn on screen; the main thread's largest stall while LibreOffice ran is noted.
struct Shown {
    double seconds = 0;
    double stallMs = 0; // the application's own
    double gapMs = 0;   // with the time the system kept the thread waiting for a processor
};

// How long, in all, the calling thread has been ready to run but kept waiting for a processor.
double waitingForProcessorMs() {
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1).toDouble() / 1e6 : 0;
}

Shown preview(const QString& file) {
    office();
    FilePreview view;
    view.resize(900, 700);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        throw wbbench::BenchFailure("the preview never showed");

    QElapsedTimer clock;
    std::optional<double> drawn;
    bool rendered = false;
    // The heartbeat: a 2 ms timer whose gaps, while a conversion runs, are the main thread's
    // stalls. On a loaded machine the system also keeps a ready thread waiting for a processor;
    // that wait, which the kernel counts, is no stall of the application's and is taken out.
    QElapsedTimer beat;
    double stall = 0;
    double gapWithWaits = 0;
    double waitedBefore = waitingForProcessorMs();
    QTimer heartbeat;
    heartbeat.setInterval(2);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double gap = beat.nsecsElapsed() / 1e6;
        beat.restart();
        const double waited = waitingForProcessorMs();
        if (office().converting()) {
            stall = std::max(stall, gap - (waited - waitedBefore) - 2);
            gapWithWaits = std::max(gapWithWaits, gap - 2);
        }
        waitedBefore = waited;
    });

    struct PaintWatch : QObject {
        std::function<void()> painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                QTimer::singleShot(0, this, [this] { painted(); });
            return false;
        }
    } watch;
    // A plain event loop: QTest's waiting sleeps between its rounds, which would read as stalls.
    QEventLoop loop;
    watch.painted = [&] {
        if (rendered && !drawn) {
            drawn = clock.nsecsElapsed() / 1e9;
            loop.quit();
        }
    };
    // The pages are shown from within the signal, before anything of them is drawn.
    QObject::connect(&view, &FilePreview::loaded, &watch, [&] {
        QPdfView* pdf = view.pdfView();
        if (view.kind() != FilePreview::Kind::pdf || !pdf) {
            loop.quit();
            return;
        }
        pdf->viewport()->installEventFilter(&watch);
        if (auto* renderer = pdf->findChild<QPdfPageRenderer*>())
            QObject::connect(renderer, &QPdfPageRenderer::pageRendered, &watch,
                             [&](int page) { rendered = rendered || page == 0; });
    });
    beat.start();
    heartbeat.start();
    clock.start();
    view.setUrl(QUrl::fromLocalFile(file));
    QTimer::singleShot(officeTimeout, &loop, &QEventLoop::quit);
    loop.exec();
    heartbeat.stop();
    if (!drawn || view.kind() != FilePreview::Kind::pdf)
        throw wbbench::BenchFailure("no preview of " + text(file));
    return {*drawn, stall, gapWithWaits};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A first preview beside LibreOffice's own time, in turns, so both meet the same load.
void firstPreview(benchmark::State& state) {
    const int rows = int(state.range(0));
    std::vector<double> floors, firsts;
    double stall = 0;
    double gap = 0;
    try {
        const QString file = workbook(rows);
        // Both profiles are set up before anything is timed.
        floorSeconds(file);
        forgetKeptPreviews();
        preview(file);
        for (auto _ : state) {
            floors.push_back(floorSeconds(file));
            forgetKeptPreviews();
            const Shown shown = preview(file);
            firsts.push_back(shown.seconds);
            stall = std::max(stall, shown.stallMs);
            gap = std::max(gap, shown.gapMs);
            state.SetIterationTime(shown.seconds);
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    const double ratio = median(firsts) / median(floors);
    state.counters["floor_s"] = median(floors);
    state.counters["preview_s"] = median(firsts);
    state.counters["ratio"] = ratio;
    state.counters["stall_ms"] = stall;
    state.counters["gap_ms"] = gap;
    std::fprintf(stderr,
                 "first preview of %d rows: LibreOffice alone %.2f s, preview %.2f s (%.2f times), "
                 "largest main-thread stall %.1f ms (%.1f ms with the waits for a processor)\n",
                 rows, median(floors), median(firsts), ratio, stall, gap);
    if (ratio > firstPreviewAim)
        state.SkipWithError("the first preview took more than 1.2 times LibreOffice's own time");
    else if (stall > stallAimMs)
        state.SkipWithError("the main thread stalled over 16 ms while LibreOffice ran");
}

// A preview of content kept earlier: no LibreOffice, the kept PDF read and its first page drawn.
void keptPreview(benchmark::State& state) {
    const int rows = int(state.range(0));
    std::vector<double> times;
    try {
        const QString file = workbook(rows);
        preview(file);
        for (auto _ : state) {
            const Shown shown = preview(file);
            times.push_back(shown.seconds);
            state.SetIterationTime(shown.seconds);
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    const double ms = median(times) * 1000;
    state.counters["drawn_ms"] = ms;
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end()) * 1000;
    std::fprintf(stderr, "kept preview of %d rows: first page drawn in %.1f ms (worst %.1f ms)\n",
                 rows, ms, *std::max_element(times.begin(), times.end()) * 1000);
    if (ms >= cachedAimMs)
        state.SkipWithError("a kept preview's first page took 100 ms or more");
}

// One conversion of `file` as a preview runs it, in the sandbox, with a profile that earlier runs
// set up or, when `fresh`, a new one; its seconds.
double sandboxedSeconds(const QString& file, bool fresh) {
    const QString folder = benchFolder() + QStringLiteral("/run");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/document.xlsx");
    const QString kept = benchFolder() + QStringLiteral("/kept-profile");
    const QString profile = fresh ? folder + QStringLiteral("/profile") : kept;
    if ((fresh || !QFileInfo::exists(kept)) && !OfficeProfile::prepare(profile))
        throw wbbench::BenchFailure("no profile can be made at " + text(profile));
    const std::optional<OfficeProgram> program = OfficeSandbox::locate(office().program());
    if (!QFile::copy(file, copy) || !program)
        throw wbbench::BenchFailure("no LibreOffice, or no copy of " + text(file));
    const OfficeCommand command =
        OfficeSandbox::conversion(QStringLiteral("/usr/bin/bwrap"), *program, folder, profile, copy,
                                  OfficeFormat::Family::workbook, 20);
    QProcess run;
    run.setProcessEnvironment(command.environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    run.start(command.program, command.arguments);
    if (!run.waitForFinished(officeTimeout) || run.exitCode() != 0 ||
        !QFileInfo::exists(folder + QStringLiteral("/document.pdf")))
        throw wbbench::BenchFailure("the sandboxed LibreOffice did not convert " + text(file));
    return clock.nsecsElapsed() / 1e9;
}

// A fresh profile for every run beside a kept one, in turns, so both meet the same load.
void freshProfile(benchmark::State& state) {
    std::vector<double> kept, fresh;
    try {
        const QString file = workbook(1000);
        sandboxedSeconds(file, false); // sets the kept profile up
        for (auto _ : state) {
            kept.push_back(sandboxedSeconds(file, false));
            fresh.push_back(sandboxedSeconds(file, true));
            state.SetIterationTime(fresh.back());
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    const double ratio = median(fresh) / median(kept);
    std::printf("a conversion with a fresh profile %.2f s, with a kept one %.2f s (%.2f times)\n",
                median(fresh), median(kept), ratio);
    if (ratio > freshProfileAim)
        state.SkipWithError("a fresh profile costs more than a tenth of the conversion");
}

BENCHMARK(firstPreview)
    ->Arg(1000)
    ->Arg(200000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(freshProfile)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(keptPreview)
    ->Arg(1000)
    ->Arg(200000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Drawn off screen unless told otherwise: a display server's own delays are not the
    // application's.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return BenchMain::run(argc, argv);
}
