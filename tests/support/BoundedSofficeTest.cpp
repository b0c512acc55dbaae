// The tests' LibreOffice wrapper, run with a stand-in for soffice: what it promises the slow
// tests (a time limit that ends the whole group, one retry, two runs at once at most) is what
// keeps a hung conversion from failing a CI run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

namespace {

class BoundedSoffice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A stand-in for soffice: a shell script body; $LOG is a file it may write to.
    void writeStandIn(const QByteArray& body) {
        QFile script(standIn());
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nLOG='" + QFile::encodeName(log()) + "'\n" + body);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcess* start(const QStringList& arguments, int limitSeconds) {
        auto* process = new QProcess();
        m_processes.emplace_back(process);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZT_SOFFICE"), standIn());
        environment.insert(QStringLiteral("ZT_SOFFICE_SLOTS"), m_dir.path());
        environment.insert(QStringLiteral("ZT_SOFFICE_LIMIT"), QString::number(limitSeconds));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(ZT_BOUNDED_SOFFICE), arguments);
        return process;
    }

    QStringList logLines() const {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString standIn() const { return m_dir.filePath(QStringLiteral("soffice")); }
    QString log() const { return m_dir.filePath(QStringLiteral("log")); }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Running, as opposed to gone or ended and not yet reaped by whoever adopted it.
bool alive(const QString& pid) {
    QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("State:"))
            return !line.contains("zombie") && !line.contains("dead");
    return false;
}

// The signal is sent before the wrapper ends; the process may take a moment to go.
bool goneWithin(const QString& pid, int milliseconds) {
    for (int waited = 0; alive(pid); waited += 20) {
        if (waited >= milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST_F(BoundedSoffice, ArgumentsAndExitStatusPassThroughWithoutARetry) {
    writeStandIn("echo \"run $*\" >>\"$LOG\"\nexit 3\n");
    QProcess* wrapper = start({QStringLiteral("--headless"), QStringLiteral("a file.xlsx")}, 30);
    ASSERT_TRUE(wrapper->waitForFinished(20000));
    EXPECT_EQ(wrapper->exitCode(), 3);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("run --headless a file.xlsx")});
}

TEST_F(BoundedSoffice, AHungRunIsEndedWithItsWholeGroupAndTriedOnceMore) {
    // Each attempt leaves a grandchild behind in its group, as soffice leaves soffice.bin.
    writeStandIn("sleep 300 &\necho \"$!\" >>\"$LOG\"\nwait\n");
    QProcess* wrapper = start({QStringLiteral("book.xlsx")}, 1);
    ASSERT_TRUE(wrapper->waitForFinished(30000));
    EXPECT_EQ(wrapper->exitCode(), 124);
    const QStringList grandchildren = logLines();
    ASSERT_EQ(grandchildren.size(), 2) << "one retry, no more";
    for (const QString& pid : grandchildren)
        EXPECT_TRUE(goneWithin(pid, 5000)) << "left running: " << pid.toStdString();
}

TEST_F(BoundedSoffice, ASecondAttemptThatFinishesIsTheResult) {
    writeStandIn("if [ -e \"$LOG\" ]; then echo done >>\"$LOG\"; exit 0; fi\n"
                 "echo hung >>\"$LOG\"\nexec sleep 300\n");
    QProcess* wrapper = start({QStringLiteral("book.xlsx")}, 1);
    ASSERT_TRUE(wrapper->waitForFinished(30000));
    EXPECT_EQ(wrapper->exitCode(), 0);
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("hung"), QStringLiteral("done")}));
}

TEST_F(BoundedSoffice, NoMoreThanTwoRunAtOnce) {
    // Each run notes its start and end; the most runs between a start and an end is the
    // number that went side by side.
    writeStandIn("echo start >>\"$LOG\"\nsleep 0.5\necho end >>\"$LOG\"\n");
    std::vector<QProcess*> wrappers;
    for (int i = 0; i < 5; ++i)
        wrappers.push_back(start({QString::number(i)}, 30));
    for (QProcess* wrapper : wrappers) {
        ASSERT_TRUE(wrapper->waitForFinished(30000));
        EXPECT_EQ(wrapper->exitCode(), 0);
    }
    int running = 0;
    int most = 0;
    for (const QString& line : logLines()) {
        running += line == QLatin1String("start") ? 1 : -1;
        most = std::max(most, running);
    }
    EXPECT_EQ(most, 2);
    EXPECT_EQ(logLines().count(QStringLiteral("start")), 5);
}
