/*
 * Checks the whole management view as a user meets it: toolbar, pages, integration card, account
 * card and layout. Most tests set the fixture's model, show the view, press or type, and then read
 * the widgets, the recorded calls or the model itself. A few build their own view or layout where
 * the fixture's would hide what is tested. Changes to the model need a settle() before the widgets
 * are read.
 */
#include "ManagerViewFixture.h"

#include "AdaptiveLayouts.h"
#include "BuildConfig.h"
#include "UrlOpener.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>

using State = ManagerModel::AccountState;

namespace {

const QString sol = QStringLiteral("gpt-6-sol");
const QString luna = QStringLiteral("gpt-6-luna");

class ManagerViewTest : public ManagerViewFixture {};

} // namespace

TEST_F(ManagerViewTest, WithAWayBackTheToolbarStartsWithItAndCtrlBracketReturns) {
    ManagerView& v = show();
    ASSERT_TRUE(v.toolbar()->backButton());
    EXPECT_EQ(v.toolbar()->backButton()->text(), QStringLiteral("返回工作台"));
    EXPECT_FALSE(v.toolbar()->heading());
    // Ctrl and the left bracket take the count from 0 to 1, and the press below takes it to 2, so
    // both routes run the same callback once each.
    QTest::keyClick(&v, Qt::Key_BracketLeft, Qt::ControlModifier);
    // A shortcut clicks its button the way a hand would, after a short delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return backs == 1; }, 2000));
    press(QStringLiteral("返回工作台"));
    EXPECT_EQ(backs, 2);
}

TEST_F(ManagerViewTest, WithoutAWayBackTheHeadingStandsInItsPlace) {
    ManagerView& v = show({1140, 760}, false);
    EXPECT_FALSE(v.toolbar()->backButton());
    ASSERT_TRUE(v.toolbar()->heading());
    EXPECT_EQ(v.toolbar()->heading()->text(), QStringLiteral("工作台设置"));
    EXPECT_FALSE(button(QStringLiteral("返回工作台")));
    QTest::keyClick(&v, Qt::Key_BracketLeft, Qt::ControlModifier);
    // Nothing happening can't be waited for, so the test allows longer than a shortcut's delayed
    // click would need before it looks at the count.
    QTest::qWait(300);
    EXPECT_EQ(backs, 0);
}

TEST_F(ManagerViewTest, PagesStartOnTheOverviewAndSwitchByButtonAndShortcut) {
    ManagerView& v = show();
    EXPECT_EQ(v.page(), ManagerPage::overview);
    EXPECT_TRUE(v.toolbar()->pageButton(ManagerPage::overview)->isSelected());
    EXPECT_TRUE(v.integrationPanel()->isVisible());
    EXPECT_TRUE(v.accountPanel()->isVisible());

    press(QStringLiteral("模型接入"));
    EXPECT_EQ(v.page(), ManagerPage::integrations);
    EXPECT_TRUE(v.toolbar()->pageButton(ManagerPage::integrations)->isSelected());
    EXPECT_FALSE(v.toolbar()->pageButton(ManagerPage::overview)->isSelected());
    EXPECT_TRUE(v.integrationPanel()->isVisible());
    EXPECT_FALSE(v.accountPanel()->isVisible());
    // The window is 1140 wide, so a panel alone on its page is held to a maximum width instead of
    // filling the space. The account page has a narrower limit of its own, 520.
    EXPECT_LE(v.integrationPanel()->width(), 780);

    // The digit is the page's place in the toolbar, counted from 1, so 3 is the account page.
    QTest::keyClick(&v, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(v.page(), ManagerPage::account);
    EXPECT_FALSE(v.integrationPanel()->isVisible());
    EXPECT_TRUE(v.accountPanel()->isVisible());
    EXPECT_LE(v.accountPanel()->width(), 520);

    // Pressing the current page's button keeps it current.
    press(QStringLiteral("账号与余额"));
    EXPECT_TRUE(v.toolbar()->pageButton(ManagerPage::account)->isSelected());
    QTest::keyClick(&v, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(v.page(), ManagerPage::overview);
}

TEST_F(ManagerViewTest, TheDestinationSurvivesPageChangesButNotANewOpening) {
    model.signIn(QStringLiteral("alice"));
    ManagerView& v = show();
    press(QStringLiteral("Codex 桌面版"));
    EXPECT_EQ(v.destination(), Destination::desktop);
    press(QStringLiteral("模型接入"));
    EXPECT_EQ(v.destination(), Destination::desktop);
    EXPECT_TRUE(button(QStringLiteral("从官网获取")));
    // The old view is destroyed here, so v must not be used from now on. The model is the same
    // one, which shows that neither the destination nor the page is remembered there.
    ManagerView& again = show();
    EXPECT_EQ(again.destination(), Destination::cli);
    EXPECT_EQ(again.page(), ManagerPage::overview);
}

TEST_F(ManagerViewTest, TheSignInButtonExistsOnlyWhileSignedOut) {
    ManagerView& v = show();
    // The button depends on knowing that nobody is signed in: while the account is being checked
    // or can't be reached, it stays away.
    const std::pair<State, bool> rows[] = {{State::checking, false},
                                           {State::signedIn, false},
                                           {State::signedOut, true},
                                           {State::unavailable, false}};
    for (const auto& [state, shown] : rows) {
        model.setAccountState(state);
        settle();
        EXPECT_EQ(v.toolbar()->signInButton()->isVisibleTo(&v), shown) << int(state);
    }
    model.setAccountState(State::signedOut);
    press(QStringLiteral("登录 Zorvel Tamsel"));
    // Signing in opens the portal without an anchor, which the recorder writes as "-".
    EXPECT_EQ(calls, QStringList{QStringLiteral("showPortal:-")});
}

TEST_F(ManagerViewTest, WhileBusyTheToolbarsWorkButtonsAreDisabledButPagesAndBackStillWork) {
    model.setAccountState(State::signedOut);
    ManagerView& v = show();
    EXPECT_FALSE(v.operationStatus()->isVisible());
    model.setBusy(true);
    // From here on one state change disables the work buttons and brings up the status line with a
    // general text.
    settle();
    EXPECT_FALSE(v.toolbar()->signInButton()->isEnabled());
    EXPECT_FALSE(v.toolbar()->refreshButton()->isEnabled());
    // The status line shows even without a text of its own.
    ASSERT_TRUE(v.operationStatus()->isVisible());
    EXPECT_TRUE(v.operationStatus()->spinning());
    EXPECT_EQ(v.operationStatus()->text(), QStringLiteral("正在处理…"));

    press(QStringLiteral("账号与余额"));
    EXPECT_EQ(v.page(), ManagerPage::account);
    press(QStringLiteral("返回工作台"));
    EXPECT_EQ(backs, 1);
    // Changing the page and going back are no operations of the model, so they leave no call and
    // are allowed while it works.
    EXPECT_TRUE(calls.isEmpty());

    // The text outlasts the work: the line shows while busy or while there is a text, and the
    // spinner only while busy. It disappears once both are gone, as the empty status further down
    // shows.
    model.setStatus(QStringLiteral("下载失败。"));
    model.setBusy(false);
    settle();
    EXPECT_TRUE(v.operationStatus()->isVisible());
    EXPECT_FALSE(v.operationStatus()->spinning());
    EXPECT_EQ(v.operationStatus()->text(), QStringLiteral("下载失败。"));
    press(QStringLiteral("刷新"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("refresh")});
    model.setStatus(QString());
    settle();
    EXPECT_FALSE(v.operationStatus()->isVisible());
}

TEST_F(ManagerViewTest, EachButtonCallsItsOperationOnce) {
    struct Case {
        const char* button;
        // Brings a fresh model into the state in which the button is shown and enabled.
        // Installing, refreshing and the official page need nothing; importing and launching need
        // an installed CLI and an account, and launching also a matching import.
        std::function<void(PagesModel&)> arrange;
        // True where the button belongs to the desktop card, which has to be chosen first because
        // a new view starts on the CLI.
        bool desktop;
        const char* call;
    };
    const Case cases[] = {
        {"刷新", [](PagesModel&) {}, false, "refresh"},
        {"登录 Zorvel Tamsel", [](PagesModel& m) { m.signOut(); }, false, "showPortal:-"},
        {"安装官方 CLI", [](PagesModel&) {}, false, "installCodex"},
        {"一键导入 Codex",
         [](PagesModel& m) {
             m.installed();
             m.signIn(QStringLiteral("alice"));
         },
         false, "importCodex"},
        {"打开 Codex",
         [](PagesModel& m) {
             m.installed();
             m.signIn(QStringLiteral("alice"));
             m.setImportedModel(m.selectedModel());
         },
         false, "launchCodex"},
        {"从官网获取", [](PagesModel&) {}, true, "openAgentPage"},
        {"打开桌面版",
         [](PagesModel& m) {
             m.setDesktopAvailable(true);
             m.signIn(QStringLiteral("alice"));
         },
         true, "openDesktop"},
        {"一键导入桌面版",
         [](PagesModel& m) {
             m.setDesktopAvailable(true);
             m.signIn(QStringLiteral("alice"));
         },
         true, "importDesktop"},
        {"充值", [](PagesModel& m) { m.signIn(QStringLiteral("alice")); }, false,
         "showPortal:wallet"},
        {"查看用量", [](PagesModel& m) { m.signIn(QStringLiteral("alice")); }, false,
         "showPortal:-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Own settings and model for each case, so an import or sign-in from one can't decide
        // which button the next one shows. The order of these locals also makes the view go before
        // the model, and the model before the settings.
        TempSettings fresh;
        PagesModel local(fresh.open());
        c.arrange(local);
        calls.clear();
        ManagerView pages(&local, urls, [] {});
        pages.setActions(std::make_unique<RecordingActions>(&calls));
        pages.resize(1140, 760);
        pages.show();
        settle();
        if (c.desktop) {
            QAbstractButton* segment = nullptr;
            // The fixture's button() searches the fixture's own view, which this test never opens,
            // so both searches are written out here.
            for (QAbstractButton* b : pages.findChildren<QAbstractButton*>())
                if (b->text() == QStringLiteral("Codex 桌面版"))
                    segment = b;
            ASSERT_TRUE(segment);
            QTest::mouseClick(segment, Qt::LeftButton);
            settle();
        }
        QAbstractButton* target = nullptr;
        // Visibility matters, because a button of that title may exist without being offered in
        // the current state.
        for (QAbstractButton* b : pages.findChildren<QAbstractButton*>())
            if (b->text() == QString::fromUtf8(c.button) && b->isVisibleTo(&pages))
                target = b;
        ASSERT_TRUE(target);
        ASSERT_TRUE(target->isEnabled());
        QTest::mouseClick(target, Qt::LeftButton);
        settle();
        // Comparing the full list catches a click that is handled twice as well as one that
        // reaches the wrong operation.
        EXPECT_EQ(calls, QStringList{QString::fromUtf8(c.call)});
    }
}

TEST_F(ManagerViewTest, ADisabledImportButtonAsksNothing) {
    model.installed();
    model.signIn(QStringLiteral("alice"));
    // With only luna in the list, the import of sol doesn't match, so the card offers importing
    // instead of launching, and disables it because the selected model can't be imported.
    model.setModels({luna});
    model.setImportedModel(sol); // equal to the selection, which is missing from the list
    ManagerView& v = show();
    QAbstractButton* import = button(QStringLiteral("一键导入 Codex"));
    ASSERT_TRUE(import);
    EXPECT_FALSE(import->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("打开 Codex")));
    QTest::mouseClick(import, Qt::LeftButton);
    settle();
    EXPECT_TRUE(calls.isEmpty());
    // The menu shows no choice at all rather than quietly moving to luna, which the user never
    // picked.
    EXPECT_EQ(v.integrationPanel()->modelPicker()->currentIndex(), -1);
}

namespace {

class RecordingOpener : public UrlOpener {
public:
    // Reports success without opening anything, so the test never starts a browser.
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

} // namespace

TEST_F(ManagerViewTest, TheOfficialPageReachesTheUrlHandlerOnce) {
    ManagerView& v = show();
    RecordingOpener opener;
    const QUrl page = BuildConfig::agentPage();
    ASSERT_EQ(page.scheme(), QStringLiteral("https"));
    // Replaces the recorder with the real actions, so the press runs from the button through to
    // the opener.
    v.setActions(std::make_unique<ModelActions>(model, opener, page));
    // The fixture's model has no desktop application and no account, and that is enough for the
    // card to offer the official page.
    press(QStringLiteral("Codex 桌面版"));
    press(QStringLiteral("从官网获取"));
    EXPECT_EQ(opener.opened, QList<QUrl>{page});

    // Only a secure web address leaves the application this way.
    RecordingOpener other;
    // Called directly, since the view has no part in the refusal: neither plain http nor a local
    // file may reach the opener.
    ModelActions plain(model, other, QUrl(QStringLiteral("http://example.com/codex")));
    plain.openAgentPage();
    ModelActions file(model, other, QUrl(QStringLiteral("file:///etc/passwd")));
    file.openAgentPage();
    EXPECT_TRUE(other.opened.isEmpty());
}

TEST_F(ManagerViewTest, AccountCardFollowsNameStateAndBalance) {
    struct Row {
        const char* name;
        std::optional<QString> account;
        State state;
        std::optional<QString> balance;
        QString status;
        bool balanceShown;
        QString balanceText;
        bool hint;
    };
    // The balance and its two buttons follow the account name, not the state: a known account
    // being checked again keeps showing ¥3.00 while its status line says so. An unknown balance
    // shows a dash instead of hiding the block. The sign-in hint belongs to signedOut alone.
    const Row rows[] = {
        {"checking",
         std::nullopt,
         State::checking,
         std::nullopt,
         QStringLiteral("正在确认账号…"),
         false,
         {},
         false},
        {"signed in", QStringLiteral("alice"), State::signedIn, QStringLiteral("¥12.50"),
         QStringLiteral("alice"), true, QStringLiteral("¥12.50"), false},
        {"signed in, no balance yet", QStringLiteral("alice"), State::signedIn, std::nullopt,
         QStringLiteral("alice"), true, QStringLiteral("—"), false},
        {"refreshing a known account", QStringLiteral("alice"), State::checking,
         QStringLiteral("¥3.00"), QStringLiteral("正在确认账号…"), true, QStringLiteral("¥3.00"),
         false},
        {"signed out",
         std::nullopt,
         State::signedOut,
         std::nullopt,
         QStringLiteral("尚未登录"),
         false,
         {},
         true},
        {"unavailable",
         std::nullopt,
         State::unavailable,
         std::nullopt,
         QStringLiteral("暂时无法确认账号，请刷新。"),
         false,
         {},
         false},
    };
    ManagerView& v = show();
    AccountPanel* panel = v.accountPanel();
    // All rows run on one view, so each also tests the change from the row before, such as hiding
    // a balance that was just on show.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.setAccountName(row.account);
        model.setAccountState(row.state);
        model.setBalance(row.balance);
        settle();
        EXPECT_EQ(panel->statusText(), row.status);
        EXPECT_EQ(panel->balanceBlock()->isVisibleTo(panel), row.balanceShown);
        EXPECT_EQ(panel->topUpButton()->isVisibleTo(panel), row.balanceShown);
        EXPECT_EQ(panel->usageButton()->isVisibleTo(panel), row.balanceShown);
        // The text of a hidden block is not fixed, so it is compared only when the block is on
        // show.
        if (row.balanceShown) {
            EXPECT_EQ(panel->balanceText(), row.balanceText);
        }
        EXPECT_EQ(panel->signInHint()->isVisibleTo(panel), row.hint);
    }
}

TEST_F(ManagerViewTest, BusyDisablesTheAccountButtons) {
    model.signIn(QStringLiteral("alice"), QStringLiteral("¥1.00"));
    ManagerView& v = show();
    EXPECT_TRUE(v.accountPanel()->topUpButton()->isEnabled());
    EXPECT_TRUE(v.accountPanel()->usageButton()->isEnabled());
    model.setBusy(true);
    settle();
    EXPECT_FALSE(v.accountPanel()->topUpButton()->isEnabled());
    EXPECT_FALSE(v.accountPanel()->usageButton()->isEnabled());
    // A real click on the disabled button, to show that it asks for nothing and doesn't merely
    // look disabled.
    QTest::mouseClick(v.accountPanel()->topUpButton(), Qt::LeftButton);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ManagerViewTest, NamesModelsPathsAndStatusTextsAreShownLiterally) {
    // Markup in each text that comes from outside. A label left to detect the format itself would
    // render these as rich text and drop the tags.
    const QString name = QStringLiteral("<b>alice</b> & <i>bob</i>");
    const QString label = QStringLiteral("<a href=\"x\">/opt/<b>codex</b></a>");
    const QString imported = QStringLiteral("<b>gpt</b>");
    const QString status = QStringLiteral("<b>失败</b>：<img src=x>");
    model.installed(label);
    model.signIn(name, QStringLiteral("<b>¥1</b>"));
    model.setModels({imported, sol});
    model.setImportedModel(imported);
    model.setStatus(status);
    ManagerView& v = show();

    EXPECT_EQ(v.accountPanel()->statusText(), name);
    EXPECT_EQ(v.accountPanel()->balanceText(), QStringLiteral("<b>¥1</b>"));
    bool sawImported = false, sawLabel = false, sawStatus = false;
    for (QLabel* l : v.findChildren<QLabel*>()) {
        // Looking at every label, not just the known ones, also catches text that is repeated
        // elsewhere in the view.
        if (l->text().contains(u'<')) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
        }
        sawImported |= l->text() == imported;
        sawLabel |= l->text() == label;
        sawStatus |= l->text() == status;
    }
    // Without these three the loop would pass even if a text had never been shown.
    EXPECT_TRUE(sawImported);
    EXPECT_TRUE(sawLabel);
    EXPECT_TRUE(sawStatus);
    EXPECT_EQ(v.integrationPanel()->modelPicker()->itemText(0), imported);
}

TEST_F(ManagerViewTest, TheModelMenuWritesOnlyAUsersChoice) {
    model.installed();
    model.signIn(QStringLiteral("alice"));
    model.setModels({sol, luna});
    ManagerView& v = show();
    QComboBox* picker = v.integrationPanel()->modelPicker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(picker->currentText(), sol);

    int writes = 0;
    // Counts changes of the selection, so that refilling the menu can be told apart from a user's
    // choice.
    QObject::connect(&model, &ManagerModel::selectedModelChanged, [&] { ++writes; });
    // A new list from the gateway refills the menu without choosing anything.
    model.setModels({luna, sol});
    settle();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(model.selectedModel(), sol);
    EXPECT_EQ(picker->currentText(), sol);

    picker->setFocus();
    // One step up from place 1 reaches luna at place 0, and this change has to be written to the
    // model, once.
    QTest::keyClick(picker, Qt::Key_Up);
    settle();
    EXPECT_EQ(model.selectedModel(), luna);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(calls.isEmpty());

    model.setBusy(true);
    settle();
    EXPECT_FALSE(picker->isEnabled());
    model.setBusy(false);
    model.signOut();
    settle();
    // Signing out keeps the list, so the menu stays in sight but can't be used.
    EXPECT_TRUE(picker->isVisible());
    EXPECT_FALSE(picker->isEnabled());
}

namespace {

// The darkest pixel of the menu as drawn: its text, on the light card.
QColor darkestPixel(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    QColor darkest = Qt::white;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() < darkest.lightness())
                darkest = pixel;
        }
    return darkest;
}

// The sum of the differences in red, green and blue, from 0 for equal colours up to 765 for black
// against white.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

TEST_F(ManagerViewTest, ADisabledModelMenuIsDrawnInTheSecondaryColour) {
    model.installed();
    model.signIn(QStringLiteral("alice"));
    model.setModels({sol, luna});
    ManagerView& v = show();
    QComboBox* picker = v.integrationPanel()->modelPicker();
    ASSERT_TRUE(picker->isEnabled());
    // Taken while the menu is still enabled, as the measure for the second picture.
    const QColor enabled = darkestPixel(picker);

    // Signed out, the menu still shows the list but cannot be used.
    model.signOut();
    settle();
    ASSERT_TRUE(picker->isVisible());
    ASSERT_FALSE(picker->isEnabled());
    const QColor disabled = darkestPixel(picker);

    const ManagerColors colors = v.colors();
    // Smoothed text rarely reaches its pure colour, so some distance is allowed. Ink 25, 27, 31
    // and muted 86, 92, 104 are 61 + 65 + 73 = 199 apart, so no pixel can lie within 45 of both.
    EXPECT_LE(distance(enabled, colors.ink()), 45) << enabled.name().toStdString();
    EXPECT_LE(distance(disabled, colors.muted()), 45) << disabled.name().toStdString();
    // Compares the two pictures with each other. The pure colours have a lightness of 28 and 95, a
    // gap of 67, of which at least 30 has to survive the drawing.
    EXPECT_GE(disabled.lightness() - enabled.lightness(), 30)
        << enabled.name().toStdString() << " against " << disabled.name().toStdString();
}

TEST_F(ManagerViewTest, SignedOutWithTheCLIInstalledNoActionAndTheModelRowSaysWhy) {
    model.installed();
    model.signOut();
    // An empty list is what makes a text take the menu's place; with models present, the menu
    // would stay visible even when signed out.
    model.setModels({});
    ManagerView& v = show();
    for (const char* title : {"安装官方 CLI", "打开 Codex", "一键导入 Codex"})
        EXPECT_FALSE(button(QString::fromUtf8(title))) << title;
    EXPECT_FALSE(v.integrationPanel()->modelPicker()->isVisible());
    auto* waiting = v.integrationPanel()->findChild<QLabel*>(QStringLiteral("modelWaiting"));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->text(), QStringLiteral("尚未登录"));
    EXPECT_TRUE(waiting->isVisible());
    model.signIn(QStringLiteral("alice"));
    settle();
    // The same label gives the next reason once the first is gone: there is an account now, but
    // still no list.
    EXPECT_EQ(waiting->text(), QStringLiteral("等待模型列表"));
    QAbstractButton* import = button(QStringLiteral("一键导入 Codex"));
    ASSERT_TRUE(import);
    // Importing is offered because the CLI is installed and someone is signed in, but without a
    // list there is nothing to import.
    EXPECT_FALSE(import->isEnabled());
}

TEST_F(ManagerViewTest, HeaderAndRowsFollowTheDestination) {
    // An empty text stands for a check that hasn't finished. The mark already says "not installed"
    // and the install button is offered meanwhile.
    model.setInstallation(QString());
    ManagerView& v = show();
    IntegrationPanel* panel = v.integrationPanel();
    // Looks the label up anew each time, so the checks hold whether the panel changes its labels
    // or replaces them.
    auto label = [&](const char* name) {
        return panel->findChild<QLabel*>(QString::fromLatin1(name));
    };
    EXPECT_EQ(label("destinationTitle")->text(), QStringLiteral("Codex CLI"));
    EXPECT_EQ(label("installationDescription")->text(), QStringLiteral("正在检查"));
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("notInstalledMark"))->isVisible());
    EXPECT_EQ(label("profileNotice")->text(), QStringLiteral("Zorvel Tamsel 专用启动配置"));
    EXPECT_TRUE(button(QStringLiteral("安装官方 CLI")));

    model.setDesktopAvailable(true);
    press(QStringLiteral("Codex 桌面版"));
    EXPECT_EQ(label("destinationTitle")->text(), QStringLiteral("Codex 桌面版"));
    EXPECT_EQ(label("installationDescription")->text(), QStringLiteral("已找到本机应用"));
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("installedMark"))->isVisible());
    EXPECT_EQ(label("profileNotice")->text(), QStringLiteral("桌面版默认请求可能超长"));
    // Found, but nobody is signed in: no action at all.
    for (const char* title : {"打开桌面版", "一键导入桌面版", "从官网获取"})
        EXPECT_FALSE(button(QString::fromUtf8(title))) << title;
}

TEST_F(ManagerViewTest, TheOverviewStandsSideBySideWhenWideAndStacksWhenNarrow) {
    model.signIn(QStringLiteral("alice"), QStringLiteral("¥8.00"));
    model.installed();
    // At 1140 the column takes 960: 266 for the account, 16 for the gap and the remaining 678 for
    // the integration card.
    ManagerView& wide = show({1140, 760});
    EXPECT_TRUE(wide.overviewSideBySide());
    QRect integration = wide.integrationPanel()->geometry();
    QRect account = wide.accountPanel()->geometry();
    EXPECT_EQ(account.width(), 266);
    EXPECT_EQ(account.top(), integration.top());
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to reach the edge
    // before the gap of 16.
    EXPECT_EQ(account.left(), integration.right() + 1 + 16);
    // The column keeps to 960 and is centred.
    EXPECT_EQ(integration.width() + 16 + account.width(), 960);

    // This destroys the wide view; the rectangles above are copies and are filled again from the
    // new one.
    ManagerView& narrow = show({800, 760});
    EXPECT_FALSE(narrow.overviewSideBySide());
    integration = narrow.integrationPanel()->geometry();
    account = narrow.accountPanel()->geometry();
    EXPECT_EQ(account.left(), integration.left());
    EXPECT_EQ(account.top(), integration.bottom() + 1 + 16);
    EXPECT_EQ(integration.width(), account.width());
    // At least 64 pixels of the window's width stay free beside the stacked cards.
    EXPECT_LE(integration.width(), 800 - 64);
}

TEST(ActionRowLayout, TheNoticeMovesAboveTheButtonsWhenOneLineDoesNotFit) {
    QWidget host;
    auto* notice = new QLabel(QStringLiteral("Zorvel Tamsel 专用启动配置"), &host);
    auto* actions = new QWidget(&host);
    // A fixed size takes the style and font out of the buttons' part, so only the notice's size
    // varies between systems.
    actions->setFixedSize(150, 28);
    auto* layout = new ActionRowLayout(notice, actions, &host);
    layout->setContentsMargins(21, 15, 21, 15);
    // The preferred width is taken as exactly the least at which both fit on one line, and the two
    // halves of the test lie on either side of it.
    const int oneLine = layout->sizeHint().width();

    host.resize(oneLine, layout->heightForWidth(oneLine));
    host.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(layout->fitsOneLine(oneLine));
    // The last pixel inside the right margin: the width less 21, less 1 because right() is
    // inclusive.
    EXPECT_EQ(actions->geometry().right(), oneLine - 21 - 1);
    EXPECT_EQ(notice->geometry().left(), 21);
    // The buttons begin above the notice's lower edge, so the two share a line.
    EXPECT_LT(actions->geometry().top(), notice->geometry().bottom());

    // A single pixel less has to be enough to stack them.
    const int narrow = oneLine - 1;
    host.resize(narrow, layout->heightForWidth(narrow));
    QCoreApplication::processEvents();
    EXPECT_FALSE(layout->fitsOneLine(narrow));
    EXPECT_EQ(notice->geometry().left(), 21);
    // Both side margins of 21 make the 42; stacked, the notice gets the whole line instead of its
    // preferred width.
    EXPECT_EQ(notice->geometry().width(), narrow - 42) << "stretched to the full width";
    EXPECT_EQ(actions->geometry().top(), notice->geometry().bottom() + 1 + 10);
    EXPECT_EQ(actions->geometry().right(), narrow - 21 - 1) << "kept to the right edge";
    // Top margin, notice, gap of 10, buttons of 28 and bottom margin: 68 plus the height of the
    // notice.
    EXPECT_EQ(layout->heightForWidth(narrow), 15 + notice->sizeHint().height() + 10 + 28 + 15);
}

TEST_F(ManagerViewTest, AssistiveTechnologyTogglesTheDestinationSegment) {
    ManagerView& v = show();
    QAbstractButton* desktop = button(QStringLiteral("Codex 桌面版"));
    ASSERT_TRUE(desktop);
    // The bus's toggle action checks the segment without a click.
    desktop->toggle();
    settle();
    EXPECT_EQ(v.destination(), Destination::desktop);
    EXPECT_TRUE(button(QStringLiteral("从官网获取")));
    // This checks the CLI segment only because choosing the desktop has unchecked it; toggling a
    // segment that was still checked would ask for the opposite.
    button(QStringLiteral("Codex CLI"))->toggle();
    settle();
    EXPECT_EQ(v.destination(), Destination::cli);
}
