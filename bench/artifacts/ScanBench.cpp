// A scan with a reason of a project of 4,000 entries holding 240 artifacts of 100 KB, against
// find plus sha256sum over the same files.
#include "ArtifactLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

void ScanWithReason(benchmark::State& state) {
    Project project;
    ArtifactLibrary library(project.dir.filePath(QStringLiteral("support")));
    const auto workspace = ArtifactWorkspace::forProject(QStringLiteral("bench"), project.root);
    wait(library.scan(workspace, QStringLiteral("任务前"))); // the first one records every file
    for (auto _ : state) {
        const auto inventory = wait(library.scan(workspace, QStringLiteral("任务后")));
        if (inventory.items.size() != 240 || inventory.limited || inventory.captureFailed)
            state.SkipWithError("unexpected inventory");
    }
}

void FindAndSha256sum(benchmark::State& state) {
    Project project;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("find \"$0\" -name '*.csv' -type f -print0 | xargs -0 "
                                      "sha256sum >/dev/null"),
                       project.root});
        process.waitForFinished(-1);
    }
}

BENCHMARK(ScanWithReason)->Unit(benchmark::kMillisecond);
BENCHMARK(FindAndSha256sum)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
