// Starts the real main window in a chosen state and saves a picture of it once it has drawn its
// first frames.
//
//   chat_screenshot --state welcome|conversation [--dark] [--size 1140x760] [--quick]
//                   [--controls] [--draft TEXT] [--progress] [--stream] [--long-title]
//                   [--model-menu] [--tabs N] --out FILE.png
//
// --quick switches the composer to quick questions; --controls opens the project-controls
// popover, which is drawn into the picture where it stands over the window. --draft types TEXT
// into the focused editor (a "/" or "@" draft opens the composer's popups); --progress shows a
// turn that has been waiting for 25 seconds. --stream streams an answer ending in a 400-row table
// and a code block into the conversation and saves what the screen shows once it has drawn it.
// --long-title gives the conversation a title far wider than its sidebar row; --model-menu opens
// the composer's model menu; --tabs presses Tab N times from the editor, so the control reached
// shows its keyboard focus.
//
// Preferences and the conversation history live in Qt's test locations, never the user's own.

#include "ChatScreenState.h"
#include "ChatComposer.h"
#include "ChatThread.h"
#include "ChatView.h"
#include "HistoryFile.h"
#include "HistoryStore.h"
#include "AppServices.h"
#include "ManagerApp.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "SupportFolder.h"
#include "TaskEditor.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QMenu>

#include <functional>

#include <cstdio>

// Sets what only a running turn sets, for the picture of the progress line, and streams an
// answer the way a turn does: pieces buffered, then shown by one flush each.
struct ManagerChatProbe {
    static void showWaiting(ManagerChat& chat) {
        chat.setStartedAt(QDateTime::currentDateTimeUtc().addSecs(-25));
        chat.setProgress(ChatProgress(ChatProgress::Kind::waiting));
    }
    static void setRunning(ManagerChat& chat, bool running) { chat.setRunning(running); }
    static void stream(ManagerChat& chat, const QString& item, const QString& delta) {
        chat.stream(item, delta);
        chat.flushChunks();
    }
};

namespace {

QPalette darkPalette() {
    QPalette p;
    const QColor window(36, 37, 42), base(28, 29, 34), text(236, 236, 238), button(52, 54, 60);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 152, 160));
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(90, 110, 220));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 72, 80));
    p.setColor(QPalette::Midlight, QColor(60, 62, 70));
    p.setColor(QPalette::Mid, QColor(44, 45, 50));
    p.setColor(QPalette::Dark, QColor(20, 20, 24));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 122, 128));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 122, 128));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 122, 128));
    return p;
}

ChatEntry entry(ChatEntry::Role role, const QString& text) {
    ChatEntry e;
    e.role = role;
    e.text = text;
    return e;
}

// One account's history with one project conversation, written where the controller reads it.
ChatThread writeConversation(const QString& account, bool longTitle) {
    ChatThread thread;
    thread.id = QUuid::createUuid();
    thread.title = longTitle
                       ? QStringLiteral("整理季度报表：汇总销售、成本和人数三张分表，并列出各分表"
                                        "之间的差异和口径说明")
                       : QStringLiteral("整理季度报表");
    thread.project = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/项目/季度报表"));
    thread.model = ManagerModel::defaultModel;
    thread.messages = {
        entry(ChatEntry::Role::user, QStringLiteral("请汇总三个分表的季度数据，生成一份总表。")),
        entry(ChatEntry::Role::activity, QStringLiteral("读取 sales.xlsx、costs.xlsx、staff.xlsx")),
        entry(ChatEntry::Role::assistant,
              QStringLiteral(
                  "# 季度汇总\n\n已生成 [summary.xlsx](summary.xlsx)：按季度汇总了"
                  "**销售额**、成本和人数，并在第二个工作表列出了各分表的差异。"
                  "口径说明见 https://example.com/docs 。\n\n"
                  "## 各季度合计\n\n"
                  "| 季度 | 销售额 | 成本 | 说明 |\n"
                  "|:---|---:|---:|:---:|\n"
                  "| Q1 | 1,204,000 | 803,100 | 春节影响，二月偏低 |\n"
                  "| Q2 | 1,388,500 | 842,900 | 持平 |\n"
                  "| Q3 | 1,512,300 | 901,400 | 新门店开业 |\n\n"
                  "- 销售额取自 `sales.xlsx` 的“汇总”表\n"
                  "- 人数按季末在职计算\n\n"
                  "```python\nimport openpyxl\nbook = openpyxl.load_workbook(\"summary.xlsx\")\n"
                  "print(book.sheetnames)\n```")),
        entry(ChatEntry::Role::user, QStringLiteral("**人数**那一列也请加上合计。")),
        entry(ChatEntry::Role::error,
              QStringLiteral("Codex 没有完成这次任务：工作表 staff.xlsx 被其他程序占用。")),
    };
    // A few files in the project, for the mention list.
    const QString project = thread.project.toLocalFile();
    for (const char* name : {"sales.xlsx", "costs.xlsx", "staff.xlsx", "notes/summary-plan.md",
                             "notes/sales-2.md", "notes/sales-10.md"}) {
        const QString path = project + u'/' + QString::fromLatin1(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
    }
    const QString folder = SupportFolder::standard() + QStringLiteral("/ChatHistory");
    QDir().mkpath(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(folder + u'/' + HistoryStore::fileName(account));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(HistoryFile::encode({thread}));
        file.commit();
    }
    return thread;
}

// An answer that ends in a long table and a code block, as a model streams one.
QString streamedAnswer() {
    QString text = QStringLiteral("逐笔核对的结果如下：\n\n| 序号 | 门店 | 日期 | 销售额 | 备注 |\n"
                                  "|---:|:---|:---:|---:|:---|\n");
    for (int row = 1; row <= 400; ++row)
        text += QStringLiteral("| %1 | 门店 %2 | 2026-%3-%4 | %5 | %6 |\n")
                    .arg(row)
                    .arg(row % 37)
                    .arg(row % 12 + 1, 2, 10, QChar(u'0'))
                    .arg(row % 28 + 1, 2, 10, QChar(u'0'))
                    .arg(999000 + row * 7)
                    .arg(row % 50 == 0 ? QStringLiteral("**复核**：金额与台账不一致，已标记")
                                       : QStringLiteral("`ok` 已核对"));
    text += QStringLiteral("\n复核脚本：\n\n```python\n");
    for (int line = 1; line <= 12; ++line)
        text += QStringLiteral("total_%1 = sum(cell.value or 0 for cell in sheet[\"B\"][%1:])  "
                               "# 第 %1 行\n")
                    .arg(line);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zorvel Tamsel"));
    QApplication::setApplicationName(QStringLiteral("Zorvel Tamsel Manager"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("welcome or conversation"),
                                         QStringLiteral("state"), QStringLiteral("welcome"));
    const QCommandLineOption darkOption(QStringLiteral("dark"), QStringLiteral("dark appearance"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("window size WxH"),
                                        QStringLiteral("size"), QStringLiteral("1140x760"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("PNG to write"),
                                       QStringLiteral("file"));
    const QCommandLineOption quickOption(QStringLiteral("quick"), QStringLiteral("quick mode"));
    const QCommandLineOption controlsOption(QStringLiteral("controls"),
                                            QStringLiteral("project-controls popover open"));
    const QCommandLineOption draftOption(QStringLiteral("draft"),
                                         QStringLiteral("text typed into the editor"),
                                         QStringLiteral("text"));
    const QCommandLineOption progressOption(QStringLiteral("progress"),
                                            QStringLiteral("a turn waiting for 25 s"));
    const QCommandLineOption longTitleOption(
        QStringLiteral("long-title"), QStringLiteral("a conversation title wider than its row"));
    const QCommandLineOption modelMenuOption(QStringLiteral("model-menu"),
                                             QStringLiteral("the model menu open"));
    const QCommandLineOption tabsOption(QStringLiteral("tabs"),
                                        QStringLiteral("Tab presses from the editor"),
                                        QStringLiteral("count"));
    const QCommandLineOption streamOption(
        QStringLiteral("stream"),
        QStringLiteral("stream a long table and code block into the conversation, then take "
                       "what the screen shows"));
    parser.addOptions({stateOption, darkOption, sizeOption, outOption, quickOption, controlsOption,
                       draftOption, progressOption, streamOption, longTitleOption, modelMenuOption,
                       tabsOption});
    parser.process(application);
    const QString state = parser.value(stateOption);
    const QStringList size = parser.value(sizeOption).split(u'x');
    const QString out = parser.value(outOption);
    if (out.isEmpty() || size.size() != 2 ||
        (state != QStringLiteral("welcome") && state != QStringLiteral("conversation"))) {
        std::fputs("chat_screenshot --state welcome|conversation [--dark] [--size WxH] --out "
                   "FILE.png\n",
                   stderr);
        return 2;
    }

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(parser.isSet(darkOption) ? darkPalette()
                                                      : QApplication::style()->standardPalette());

    const QString account = QStringLiteral("演示账号");
    std::optional<ChatThread> thread;
    if (state == QStringLiteral("conversation"))
        thread = writeConversation(account, parser.isSet(longTitleOption));

    QTemporaryDir settingsDir;
    AppServices services = AppServices::standard();
    services.model.defaults = std::make_unique<QSettings>(
        settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ManagerApp app(std::move(services));
    app.applicationDidFinishLaunching();
    QMainWindow* window = app.window();
    window->resize(size.at(0).toInt(), size.at(1).toInt());
    if (thread) {
        ManagerChat& chat = app.chat();
        chat.setAccount(account);
        chat.select(thread->id);
    }
    if (parser.isSet(quickOption))
        app.chat().setQuickMode(true);
    if (parser.isSet(controlsOption)) {
        QTimer::singleShot(600, &application, [window] {
            if (auto* screen = window->findChild<ChatView*>())
                screen->state().setShowControls(true);
        });
    }

    if (parser.isSet(draftOption)) {
        const QString draft = parser.value(draftOption);
        QTimer::singleShot(500, &application, [window, draft] {
            auto* screen = window->findChild<ChatView*>();
            if (!screen)
                return;
            TaskEditor* editor = screen->composer()->editor();
            editor->setFocus(Qt::OtherFocusReason);
            editor->insertPlainText(draft);
        });
    }
    if (parser.isSet(modelMenuOption)) {
        QTimer::singleShot(600, &application, [window] {
            auto* button = window->findChild<QToolButton*>(QStringLiteral("model"));
            if (button && button->menu())
                // Above the button, where the window's picture can show it whole.
                button->menu()->popup(
                    button->mapToGlobal(QPoint(0, -button->menu()->sizeHint().height())));
        });
    }
    if (parser.isSet(tabsOption)) {
        const int tabs = parser.value(tabsOption).toInt();
        QTimer::singleShot(600, &application, [window, tabs] {
            auto* screen = window->findChild<ChatView*>();
            if (!screen)
                return;
            window->activateWindow();
            screen->composer()->editor()->setFocus(Qt::OtherFocusReason);
            // Ctrl+Tab leaves the editor (a plain Tab is typed into it); Tab moves on from there.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            for (int i = 1; i < tabs; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        });
    }
    if (parser.isSet(progressOption))
        ManagerChatProbe::showWaiting(app.chat());

    int status = 1;
    const bool streaming = parser.isSet(streamOption) && thread;
    const std::function<void()> capture = [&] {
        // Popups are windows of their own: drawn over the window's picture where they stand. A
        // streamed answer is taken as the screen shows it.
        QPixmap picture =
            streaming ? window->screen()->grabWindow(window->winId()) : window->grab();
        {
            QPainter painter(&picture);
            const QList<QWidget*> windows = QApplication::topLevelWidgets();
            for (QWidget* popup : windows) {
                if (popup->isVisible() && popup->windowType() == Qt::Popup)
                    painter.drawPixmap(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))),
                                       popup->grab());
            }
        }
        if (picture.save(out, "PNG"))
            status = 0;
        else
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        QApplication::quit();
    };
    if (streaming) {
        // 100 characters a flush, as a fast model delivers them; every flush is drawn before the
        // next, so the picture shows what the screen kept, not a fresh drawing.
        QTimer::singleShot(600, &application, [&app, &capture] {
            ManagerChat& chat = app.chat();
            ManagerChatProbe::setRunning(chat, true);
            const QString answer = streamedAnswer();
            for (qsizetype at = 0; at < answer.size(); at += 100) {
                ManagerChatProbe::stream(chat, QStringLiteral("msg_1"), answer.mid(at, 100));
                QCoreApplication::processEvents();
            }
            QTimer::singleShot(300, capture);
        });
    } else {
        // The first frames are drawn a little after the window is shown.
        QTimer::singleShot(1200, &application, capture);
    }
    QApplication::exec();
    return status;
}
