#include "WorkbookEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace WorkbookEngine {

namespace {

const QString incomplete = QStringLiteral("工作簿组件未完成操作。原文件未保存这次修改。");

bool isExecutableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    return ::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(native.constData(), X_OK) == 0;
}

} // namespace

QString installedHelper() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ZorvelWorkbook");
}

Result run(const Request& request, const Helper& helper) {
    // Looked up afresh on every run: the helper may have been replaced or removed meanwhile.
    const QString program = helper.program.isEmpty() ? installedHelper() : helper.program;
    if (!isExecutableFile(program))
        throw Failure(QStringLiteral("找不到工作簿组件，请重新安装 Zorvel Tamsel。"));
    const QByteArray input = encode(request);

    // The helper inherits the application's environment and working folder; it has no settings
    // of its own and no arguments. Nothing it writes to standard error is of use to the user.
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.setStandardErrorFile(QProcess::nullDevice());
    std::optional<QString> writeError;
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::WriteError && !writeError)
            writeError = process.errorString();
    });
    process.start();
    if (!process.waitForStarted(-1))
        throw Failure(QStringLiteral("无法启动工作簿组件：%1").arg(process.errorString()));
    process.write(input);
    process.closeWriteChannel();

    // QProcess reads the output while it waits, so a long answer never blocks the helper on a
    // full pipe. A helper that hangs would hold the artifact store for ever: past the limit it is
    // killed and the operation fails like any helper that did not finish.
    const qint64 limit = std::clamp<qint64>(helper.timeLimit.count(), 0, INT_MAX);
    if (!process.waitForFinished(int(limit)) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
        throw Failure(incomplete);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Failure(incomplete);
    if (writeError)
        throw Failure(QStringLiteral("无法把操作交给工作簿组件：%1").arg(*writeError));

    const std::optional<Result> result = decode(process.readAllStandardOutput());
    if (!result)
        throw Failure(incomplete);
    if (result->error) {
        // The helper leaves empty members out, so an empty "error" is not one of its answers.
        throw Failure(result->error->isEmpty() ? incomplete : *result->error);
    }
    return *result;
}

} // namespace WorkbookEngine
