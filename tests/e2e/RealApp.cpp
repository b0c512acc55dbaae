/*
 * Runs the built application as a child process in its own home and talks to the session's gateway
 * with blocking HTTPS requests on port 47443. launch puts the environment together, starts the
 * process and only then builds the accessibility tree from its process id, so tree and quit need a
 * successful launch or start first. start is launch plus a wait until the tree finds the
 * application. The exit methods all work on that one process, while each gateway call makes a
 * request of its own.
 */
#include "RealApp.h"

#include "BlockingHttps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QTest>

#include <algorithm>

RealApp::RealApp(QString home) : m_home(std::move(home)) {}

// Asks the process to end before killing it, with up to five seconds for each, so a test that
// stops halfway leaves no application behind.
RealApp::~RealApp() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

void RealApp::setVariable(const QString& name, const QString& value) {
    // An empty value is stored like any other and becomes a removal in launch. A second call for
    // the same name replaces the first.
    m_variables.insert(name, value);
}

bool RealApp::start(QString* problem) {
    if (!launch(problem))
        return false;
    // The wait keeps Qt's event loop turning. On a timeout the process is left running for the
    // destructor to end.
    if (!QTest::qWaitFor([this] { return m_tree->found(); }, 30000)) {
        *problem =
            QStringLiteral("the application never appeared on the accessibility bus: ") + output();
        return false;
    }
    return true;
}

bool RealApp::launch(QString* problem) {
    // The order of layers matters: the session's environment first, the fixed settings over it,
    // the caller's variables last.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The XDG folders are set along with HOME because inherited values for them would take
    // precedence over it and lead outside `m_home`.
    env.insert(QStringLiteral("HOME"), m_home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QString());
    // The portal page's own objects reach the bus only when its renderer builds them.
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
               env.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")) +
                   QStringLiteral(" --force-renderer-accessibility"));
    // Coming last, these can override the settings above: setVariable("QT_QPA_PLATFORM",
    // "offscreen") would replace xcb.
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    m_process.setProcessEnvironment(env);
    // Merged so that output() also returns what the application writes to standard error.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(ZT_BIN_DIR "/ZorvelTamselManager"), {});
    if (!m_process.waitForStarted(10000)) {
        *problem = QStringLiteral("the application did not start: ") + m_process.errorString();
        return false;
    }
    // The process id exists only once the process has started; after a failed launch there is no
    // new tree to use.
    m_tree = std::make_unique<AtspiTree>(m_process.processId());
    return true;
}

int RealApp::waitForExit(int ms) {
    // waitForFinished returns false for a process that has already ended, hence the look at the
    // state first. After a timeout the process goes on running.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms))
        return -1;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

void RealApp::kill() {
    m_process.kill();
    // The wait lets QProcess take note of the end, so running() is false afterwards.
    m_process.waitForFinished(30000);
}

bool RealApp::quit() {
    // The menu's quit item, looked for in its closed menu too; Qt's bridge presses a menu item
    // without opening its menu. Failing that, the item's shortcut on the keyboard.
    const auto all = m_tree->readAll();
    const auto item = std::find_if(all.begin(), all.end(), [](const AtspiNode& node) {
        return node.role == QLatin1String("menu item") &&
               node.name.startsWith(QStringLiteral("退出"));
    });
    if (item == all.end() || !AtspiTree::press(*item))
        AtspiTree::keys(QStringLiteral("ctrl+q"));
    // A crash, a non-zero exit code or more than 30 seconds all count as a failed quit.
    return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

QString RealApp::output() const {
    // Reading drains the buffer: a second call returns only what arrived since the first. The cast
    // is there because readAll is not const.
    return QString::fromUtf8(const_cast<QProcess&>(m_process).readAll());
}

namespace {

QList<QSslCertificate> sessionCa() {
    return QSslCertificate::fromPath(qEnvironmentVariable("ZT_GATEWAY_CA"));
}

} // namespace

bool SessionGateway::available(QString* problem) const {
    // The origin must match exactly, since the requests below go to this fixed port whatever the
    // variable says.
    if (qEnvironmentVariable("ZT_GATEWAY_ORIGIN") != QLatin1String("https://localhost:47443")) {
        *problem =
            QStringLiteral("needs the session's gateway on the build's origin (ZT_GATEWAY=1)");
        return false;
    }
    HttpsRequest health;
    health.path = "/_control/health";
    const HttpsAnswer answer = blockingHttps(47443, sessionCa(), health);
    if (!answer.ok()) {
        *problem = QStringLiteral("the session's gateway does not answer: ") + answer.error;
        return false;
    }
    return true;
}

QJsonObject SessionGateway::control(const QByteArray& method, const QByteArray& name,
                                    const QJsonObject& body) const {
    HttpsRequest request;
    request.method = method;
    request.path = "/_control/" + name;
    // A request without a body carries no content type either.
    if (!body.isEmpty()) {
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.headers = {{"Content-Type", "application/json"}};
    }
    const HttpsAnswer answer = blockingHttps(47443, sessionCa(), request);
    // A body that is not a JSON object gives an empty object, which the caller cannot tell from an
    // empty answer.
    return QJsonDocument::fromJson(answer.body).object();
}

void SessionGateway::queueResponse(const QJsonObject& script) const {
    control("POST", "responses", script);
}

void screenshot(const QString& step) {
    // One folder a test, made afresh by its first picture: the walks run as separate processes,
    // side by side, and none may wipe another's pictures.
    static int count = 0;
    // Null while no test is running, which the fallback name covers.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = test ? QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') +
                                    QString::fromLatin1(test->name())
                              : QStringLiteral("outside-a-test");
    const QString folder = QStringLiteral(ZT_E2E_SCREENS_DIR) + QLatin1Char('/') + name;
    if (count == 0) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    ++count;
    // The number is padded to two digits so that the files sort in the order of the steps: the
    // third picture of "portal-sheet" is "03-portal-sheet.png".
    const QString file =
        folder + QStringLiteral("/%1-%2.png").arg(count, 2, 10, QLatin1Char('0')).arg(step);
    // The exit code is ignored, so a picture that could not be taken does not fail the test.
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), file});
}
