// A small application for window tasks to work on: a window with a status line, a button, a
// one-line field, a password field, a multi-line text and a check box. It runs on the display
// like any user's application and leaves accessibility to the desktop's own switch.
//
//   zt_window_target [--app-name NAME] [--labels N] [--long-label] [--second-window]
//
// It prints "ready" once its window is shown, "clicked <button>" for every press, and
// "field <text>" when the one-line field changes. Lines on standard input: "field <text>" sets
// the one-line field, "quit" ends it. With "--second-window" it shows a second window,
// "第二个窗口", after the first, prints "window 1 <X id>" and "window 2 <X id>" before "ready",
// and "focus 1", "focus 2" or "focus none" whenever its focused window changes.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    // Its name on the accessibility bus ("--name" is the X resource name, taken by Qt).
    const int named = args.indexOf(QStringLiteral("--app-name"));
    QApplication::setApplicationName(
        named >= 0 && named + 1 < args.size() ? args.at(named + 1) : QStringLiteral("目标应用"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("目标窗口"));
    auto* central = new QWidget(&window);
    auto* column = new QVBoxLayout(central);
    auto* status = new QLabel(QStringLiteral("状态：空闲"), central);
    column->addWidget(status);
    auto* button = new QPushButton(QStringLiteral("发送报告"), central);
    column->addWidget(button);
    auto* field = new QLineEdit(QStringLiteral("初始文字"), central);
    column->addWidget(field);
    auto* password = new QLineEdit(QStringLiteral("secret-pass-123"), central);
    password->setEchoMode(QLineEdit::Password);
    column->addWidget(password);
    auto* notes = new QPlainTextEdit(QStringLiteral("第一行\n第二行"), central);
    column->addWidget(notes);
    column->addWidget(new QCheckBox(QStringLiteral("记住我"), central));
    if (args.contains(QStringLiteral("--long-label")))
        column->addWidget(new QLabel(QString(300, u'长'), central));
    const int labels = args.indexOf(QStringLiteral("--labels"));
    if (labels >= 0 && labels + 1 < args.size()) {
        for (int i = 0; i < args.at(labels + 1).toInt(); ++i)
            column->addWidget(new QLabel(QStringLiteral("标签 %1").arg(i + 1), central));
    }
    window.setCentralWidget(central);

    QObject::connect(button, &QPushButton::clicked, [status, button] {
        status->setText(QStringLiteral("状态：已点击"));
        say(QStringLiteral("clicked ") + button->text());
    });
    QObject::connect(field, &QLineEdit::textChanged,
                     [](const QString& text) { say(QStringLiteral("field ") + text); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line == QLatin1StringView("quit"))
                QApplication::quit();
            else if (line.startsWith(QLatin1StringView("field ")))
                field->setText(line.mid(6));
        }
    });

    window.resize(480, 420);
    window.show();
    QMainWindow second;
    if (args.contains(QStringLiteral("--second-window"))) {
        second.setWindowTitle(QStringLiteral("第二个窗口"));
        second.setCentralWidget(new QLabel(QStringLiteral("第二个窗口的内容"), &second));
        second.resize(360, 200);
        second.move(520, 0);
        second.show();
        say(QStringLiteral("window 1 ") + QString::number(window.winId()));
        say(QStringLiteral("window 2 ") + QString::number(second.winId()));
        QObject::connect(&app, &QGuiApplication::focusWindowChanged, [&](QWindow* focused) {
            const QString which = !focused                           ? QStringLiteral("none")
                                  : focused == window.windowHandle() ? QStringLiteral("1")
                                  : focused == second.windowHandle() ? QStringLiteral("2")
                                                                     : QStringLiteral("other");
            say(QStringLiteral("focus ") + which);
        });
    }
    QTimer::singleShot(0, [] { say(QStringLiteral("ready")); });
    return QApplication::exec();
}
