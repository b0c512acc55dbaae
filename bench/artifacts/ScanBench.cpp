// A scan with a reason of a project of 4,000 entries holding 240 artifacts of 100 KB, against
// `find … -exec sha256sum {} +` over the same tree and the same 240 files. Both are timed by the
// wall clock (the Time column) and by the processor time of everything that did the work (the
// work_cpu_ms counter): every thread of this process for the scan, which hashes on a pool of
// threads, and the find and sha256sum processes for the anchor. (The CPU column is this
// process's: all its threads for the scan, the mere waiting for the anchor.)
//
// A run fails (exit status 1) when the scan does not list the 240 files with the digests
// sha256sum gives, or when the anchor does not hash all of them.
//
//   build/bench/artifact_scan_bench
#include "ArtifactLibrary.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

QCoro::Task<> settle(QCoro::Task<ArtifactLibrary::Inventory> task,
                     std::optional<ArtifactLibrary::Inventory>* out, QEventLoop* loop) {
    *out = co_await task;
    loop->quit();
}

ArtifactLibrary::Inventory wait(QCoro::Task<ArtifactLibrary::Inventory>&& task) {
    std::optional<ArtifactLibrary::Inventory> out;
    QEventLoop loop;
    auto settling = settle(std::move(task), &out, &loop);
    if (!out)
        loop.exec();
    return std::move(*out);
}

// Processor time used so far, in milliseconds: by every thread of this process, or by the child
// processes that have ended.
double cpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

constexpr int artifactCount = 240;

// 20 folders, each with 12 artifacts of 100 KB and 187 other files: 4,000 entries.
struct Project {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("project"));
    Project() {
        QByteArray block(100 * 1024, 'x');
        for (int d = 0; d < 20; ++d) {
            const QString folder = root + QStringLiteral("/d%1").arg(d, 2, 10, QChar(u'0'));
            QDir().mkpath(folder);
            for (int f = 0; f < 12; ++f) {
                QFile file(folder + QStringLiteral("/table%1.csv").arg(f));
                file.open(QIODevice::WriteOnly);
                block[0] = char('a' + d);
                block[1] = char('a' + f);
                file.write(block);
            }
            for (int f = 0; f < 187; ++f) {
                QFile file(folder + QStringLiteral("/object%1.o").arg(f));
                file.open(QIODevice::WriteOnly);
                file.write("o");
            }
        }
    }
};

// The anchor: walks the tree and hashes the artifacts with the standard tools. Returns the
// digest of each file by its path inside the project; empty when the tools failed.
QHash<QString, QString> findAndSha256sum(const QString& root) {
    QProcess process;
    process.setWorkingDirectory(root);
    process.start(QStringLiteral("find"),
                  {QStringLiteral("."), QStringLiteral("-name"), QStringLiteral("*.csv"),
                   QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-exec"),
                   QStringLiteral("sha256sum"), QStringLiteral("{}"), QStringLiteral("+")});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    QHash<QString, QString> digests;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        // "<digest>  ./<path>"
        if (line.size() > 68 && line.mid(64, 4) == "  ./")
            digests.insert(QString::fromUtf8(line.mid(68)), QString::fromLatin1(line.left(64)));
    }
    return digests;
}

// Whether the scan listed every artifact with the digest sha256sum gives.
bool agrees(const ArtifactLibrary::Inventory& inventory, const QHash<QString, QString>& digests) {
    if (inventory.items.size() != artifactCount || inventory.limited || inventory.captureFailed)
        return false;
    for (const ArtifactLibrary::Item& item : inventory.items) {
        if (item.versions.isEmpty() || item.versions.first().digest != digests.value(item.path))
            return false;
    }
    return true;
}

void ScanWithReason(benchmark::State& state) {
    Project project;
    const QHash<QString, QString> digests = findAndSha256sum(project.root);
    ArtifactLibrary library(project.dir.filePath(QStringLiteral("support")));
    const auto workspace = ArtifactWorkspace::forProject(QStringLiteral("bench"), project.root);
    // The first scan records every file; the timed ones read and hash them all again.
    wait(library.scan(workspace, QStringLiteral("任务前")));
    double cpu = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        const double cpuStart = cpuMs(RUSAGE_SELF);
        clock.start();
        const auto inventory = wait(library.scan(workspace, QStringLiteral("任务后")));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cpu += cpuMs(RUSAGE_SELF) - cpuStart;
        if (digests.size() != artifactCount || !agrees(inventory, digests)) {
            state.SkipWithError("the scan did not record the artifacts as sha256sum reads them");
            break;
        }
    }
    state.counters["work_cpu_ms"] = state.iterations() ? cpu / double(state.iterations()) : 0;
}

void FindExecSha256sum(benchmark::State& state) {
    Project project;
    double cpu = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        const double cpuStart = cpuMs(RUSAGE_CHILDREN);
        clock.start();
        const QHash<QString, QString> digests = findAndSha256sum(project.root);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cpu += cpuMs(RUSAGE_CHILDREN) - cpuStart;
        if (digests.size() != artifactCount) {
            state.SkipWithError("find and sha256sum did not hash every artifact");
            break;
        }
    }
    state.counters["work_cpu_ms"] = state.iterations() ? cpu / double(state.iterations()) : 0;
}

BENCHMARK(ScanWithReason)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FindExecSha256sum)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return BenchMain::run(argc, argv);
}
