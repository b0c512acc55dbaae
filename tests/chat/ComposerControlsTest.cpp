/*
 * Exercises the composer's row of controls: which ones are present and usable for a given mode,
 * tool, catalog and activity, what the menus and the popover offer, and how keyboard focus looks.
 * The tests either change the shared `model` and `chat` and read the widgets back, or work a
 * widget and read `model` and `chat`. Menu objects are fetched once and read again after later
 * changes, so their rows have to be refreshed in place. Catalog entries are keyed by model name,
 * and the controls show the entry of the selected model. File buttons get their answers from the
 * fixture's `panels`.
 */
#include "ComposerFixture.h"
#include "PrimaryActionButton.h"
#include "ProjectControls.h"

#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace {

// What a menu shows for each of its items, as accessibility reads it off the drawn menu.
QStringList shownItems(QMenu* menu) {
    QStringList items;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu);
    // Without an accessible interface the loop does not run, so a comparison fails on an empty
    // list instead of crashing.
    for (int i = 0; list && i < list->childCount(); ++i)
        items.append(list->child(i)->text(QAccessible::Name));
    return items;
}

QString checkedData(QMenu* menu) {
    for (const QAction* action : menu->actions()) {
        if (action->isChecked())
            return action->data().toString();
    }
    return QStringLiteral("<none>");
}

// Finds a selectable row by its data. The `isCheckable()` test matters when `data` is empty,
// because an uncheckable action without data also converts to an empty string and could be found
// before the default row. The result is null when no row matches, so callers ask for rows they
// know to be there.
QAction* itemWithData(QMenu* menu, const QString& data) {
    for (QAction* action : menu->actions()) {
        if (action->isCheckable() && action->data().toString() == data)
            return action;
    }
    return nullptr;
}

} // namespace

using ComposerControlsTest = ComposerFixture;

TEST_F(ComposerControlsTest, ModeToolAndEffortsDecideWhichControlsExistAndWhichAreEnabled) {
    // One row of the table: the inputs, then the expected state of six controls by position. An
    // `enabled` value counts only where the same position is shown, so the entries for hidden
    // controls are fillers.
    struct Case {
        const char* name;
        bool quick;
        bool tool;
        QStringList efforts;
        bool running;
        bool busy;
        // attach, folder, model, effort, project controls, native: shown and enabled
        QList<bool> shown;
        QList<bool> enabled;
    };
    const QStringList some = {QStringLiteral("low"), QStringLiteral("high")};
    // Project mode hides only the effort menu (index 3). Quick mode keeps the model menu, plus the
    // effort menu if the catalog lists efforts and no window tool is chosen. In project mode a
    // running turn leaves just attach enabled, while a busy model leaves the folder button enabled
    // too.
    const QList<Case> cases = {
        {"project mode", false, false, some, false, false, {1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {"project mode, running",
         false,
         false,
         some,
         true,
         false,
         {1, 1, 1, 0, 1, 1},
         {1, 0, 0, 0, 0, 0}},
        {"project mode, busy",
         false,
         false,
         some,
         false,
         true,
         {1, 1, 1, 0, 1, 1},
         {1, 1, 0, 0, 0, 0}},
        {"quick mode with efforts",
         true,
         false,
         some,
         false,
         false,
         {0, 0, 1, 1, 0, 0},
         {1, 1, 1, 1, 1, 1}},
        {"quick mode, running",
         true,
         false,
         some,
         true,
         false,
         {0, 0, 1, 1, 0, 0},
         {1, 0, 0, 0, 0, 0}},
        {"quick mode with a window tool",
         true,
         true,
         some,
         false,
         false,
         {0, 0, 1, 0, 0, 0},
         {1, 1, 1, 1, 1, 1}},
        {"quick mode, model without efforts",
         true,
         false,
         {},
         false,
         false,
         {0, 0, 1, 0, 0, 0},
         {1, 1, 1, 1, 1, 1}},
    };
    show();
    ComposerControls& row = controls();
    const QList<QWidget*> widgets = {
        row.attachButton(), row.folderButton(),          row.modelMenu(),
        row.effortMenu(),   row.projectControlsButton(), row.nativeButton()};
    for (const Case& c : cases) {
        // Running and busy are cleared first and set last, so each case changes its mode, tool and
        // catalog on an idle chat.
        ManagerChatProbe::setRunning(chat, false);
        model.setBusy(false);
        model.setModelControls(
            {{model.selectedModel(), catalogEntry(model.selectedModel(), c.efforts)}});
        chat.setQuickMode(c.quick);
        chat.selectTool(c.tool ? std::optional<AppTool>(AppTool::Kind::computer) : std::nullopt);
        ManagerChatProbe::setRunning(chat, c.running);
        model.setBusy(c.busy);
        for (int i = 0; i < widgets.size(); ++i) {
            // `isVisibleTo` asks only about hiding between the control and the row, so the result
            // does not depend on whether the window itself is on screen.
            EXPECT_EQ(widgets.at(i)->isVisibleTo(&row), c.shown.at(i))
                << c.name << ": control " << i << " shown";
            if (c.shown.at(i)) {
                EXPECT_EQ(widgets.at(i)->isEnabled(), c.enabled.at(i))
                    << c.name << ": control " << i << " enabled";
            }
        }
        EXPECT_TRUE(row.primaryAction()->isVisibleTo(&row)) << c.name;
    }
}

TEST_F(ComposerControlsTest, ControlsCallTheControllerAndToggleThePopover) {
    ready();
    ChatView& v = show();
    ComposerControls& row = controls();
    EXPECT_EQ(row.folderButton()->toolTip(), dir.path());

    // Attach opens the file panel; the panel's files are attached.
    const QString file = dir.filePath(QStringLiteral("报表.csv"));
    // The temporary `QFile` creates an empty file and closes it at the end of the statement, so
    // the file exists before it is attached.
    QFile(file).open(QIODevice::WriteOnly);
    panels.answer = {QUrl::fromLocalFile(file)};
    row.attachButton()->click();
    ASSERT_FALSE(panels.requests.isEmpty());
    EXPECT_EQ(panels.requests.last().confirm, "引用");
    EXPECT_EQ(chat.attachedFiles().size(), 1);

    // The folder button asks for another folder.
    QTemporaryDir other;
    panels.answer = {QUrl::fromLocalFile(other.path())};
    row.folderButton()->click();
    EXPECT_EQ(chat.folder(), QUrl::fromLocalFile(other.path()));
    EXPECT_EQ(row.folderButton()->toolTip(), other.path());

    // The view state and the popover follow each other in both directions: the click sets the flag
    // and opens the popover, and closing the popover clears the flag.
    row.projectControlsButton()->click();
    ChatViewFixture::settle();
    EXPECT_TRUE(v.state().showControls());
    EXPECT_TRUE(row.popover()->isVisible());
    row.popover()->close(); // a click outside or Escape
    ChatViewFixture::settle();
    EXPECT_FALSE(v.state().showControls());

    // While a turn runs the attach button stays enabled and the controller ignores it.
    ManagerChatProbe::setRunning(chat, true);
    // The number of panel requests is the evidence here: a click that got through would add one.
    const qsizetype asked = panels.requests.size();
    EXPECT_TRUE(row.attachButton()->isEnabled());
    row.attachButton()->click();
    EXPECT_EQ(panels.requests.size(), asked);
}

TEST_F(ComposerControlsTest, PressOnTheButtonWhileThePopoverIsOpenClosesItForGood) {
    ready();
    ChatView& v = show();
    ComposerControls& row = controls();
    QFrame* popover = row.popover();
    // Whether a press on `target` closed the popover, and whether Qt may hand that press on to
    // what lies under it (which, for its own button, would open it again).
    auto pressOn = [&](QWidget* target) {
        v.state().setShowControls(true);
        ChatViewFixture::settle();
        EXPECT_TRUE(popover->isVisible());
        const QPoint global = target->mapToGlobal(target->rect().center());
        // An open popup also receives presses made outside it, so the event goes to the popover,
        // with the target's centre converted to the popover's coordinates.
        QTest::mousePress(popover, Qt::LeftButton, {}, popover->mapFromGlobal(global));
        ChatViewFixture::settle();
        return std::pair(!v.state().showControls() && !popover->isVisible(),
                         !popover->testAttribute(Qt::WA_NoMouseReplay));
    };
    // On the popover's own button the press must not be replayed. On another button it may be, so
    // that a single press can close the popover and also work that button.
    EXPECT_EQ(pressOn(row.projectControlsButton()), std::pair(true, false));
    EXPECT_EQ(pressOn(row.nativeButton()), std::pair(true, true));
}

TEST_F(ComposerControlsTest, ModelMenuListsTheModelsAndWritesTheChoice) {
    model.setModels({QStringLiteral("gpt-6-sol"), QStringLiteral("R&D-model")});
    show();
    QToolButton* menu = controls().modelMenu();
    QMenu* items = menu->menu();
    EXPECT_EQ(menu->accessibleName(), "选择模型");
    EXPECT_EQ(shownItems(items), (QStringList{"模型", "gpt-6-sol", "R&D-model"}));
    EXPECT_EQ(checkedData(items), "gpt-6-sol");

    itemWithData(items, QStringLiteral("R&D-model"))->trigger();
    EXPECT_EQ(model.selectedModel(), "R&D-model");
    EXPECT_EQ(checkedData(items), "R&D-model");
    // Shown literally: no mnemonic is made of the "&".
    EXPECT_EQ(menu->text(), "R&&D-model");
    EXPECT_TRUE(QKeySequence::mnemonic(menu->text()).isEmpty());

    // Without any model the label still shows the selected one.
    model.setModels({});
    EXPECT_EQ(shownItems(items), QStringList{"模型"});
    EXPECT_EQ(menu->text(), "R&&D-model");
}

TEST_F(ComposerControlsTest, EffortMenuShowsTheQuickPreferenceOrTheModelsDefault) {
    const QString selected = model.selectedModel();
    show();
    chat.setQuickMode(true);
    QMenu* items = controls().effortMenu()->menu();

    // Without a stored preference, "low" is chosen when offered, else the default row.
    model.setModelControls({{selected, catalogEntry(selected, {"low", "high"})}});
    // Row texts and row data differ: "低（较快）" stands for the data "low", and the data is what gets
    // stored.
    EXPECT_EQ(shownItems(items), (QStringList{"思考程度", "模型默认", "低（较快）", "high"}));
    EXPECT_EQ(checkedData(items), "low");
    model.setModelControls({{selected, catalogEntry(selected, {"medium", "high"})}});
    EXPECT_EQ(checkedData(items), "");

    // Choosing stores it; choosing the default stores the empty text and keeps showing it.
    itemWithData(items, QStringLiteral("high"))->trigger();
    EXPECT_EQ(model.quickEffort(), "high");
    EXPECT_EQ(checkedData(items), "high");
    itemWithData(items, QString())->trigger();
    EXPECT_EQ(model.defaults().value(ManagerModel::quickPreferencesKey).toMap().value(selected),
              QString());
    EXPECT_EQ(checkedData(items), "");

    // A stored effort the model no longer offers shows the default row.
    itemWithData(items, QStringLiteral("high"))->trigger();
    // "low" is offered again, yet the default row is checked: the fallback to "low" is for a
    // missing preference, not for a stored one that has left the catalog.
    model.setModelControls({{selected, catalogEntry(selected, {"low", "medium"})}});
    EXPECT_EQ(checkedData(items), "");
}

TEST_F(ComposerControlsTest, PopoverKeepsTheOtherFieldWhenOneChanges) {
    const QString selected = model.selectedModel();
    model.setModelControls(
        {{selected, catalogEntry(selected, {"low", "medium", "high"}, "medium", 272000, 400000)}});
    show();
    ProjectControls* popover = controls().projectControls();
    QComboBox* effort = popover->effortPicker();
    QComboBox* window = popover->windowPicker();

    // `setCurrentIndex` does not emit `activated`, which Qt keeps for a choice by the user, so the
    // signal is sent by hand. A text that is not found fails the check and leaves only this
    // lambda.
    auto choose = [](QComboBox* picker, const QString& text) {
        const int index = picker->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    };
    choose(effort, QStringLiteral("high"));
    // Row 2 is 64,000 tokens, after the default row and 32,000. The effort chosen just before has
    // to survive, giving "high" with 64000.
    choose(window, window->itemText(2));
    EXPECT_EQ(model.projectOptions(), (ProjectOptions{QStringLiteral("high"), 64000}));
    choose(effort, effort->itemText(0));
    EXPECT_EQ(model.projectOptions(), (ProjectOptions{std::nullopt, 64000}))
        << "the default effort row stores none and keeps the window";
    EXPECT_EQ(effort->currentIndex(), 0);
    EXPECT_EQ(window->currentText(), window->itemText(2));
}

TEST_F(ComposerControlsTest, PopoverRowsComeFromTheCatalogWithLocaleGrouping) {
    // A default-constructed `QLocale` copies the current default. That default is shared by the
    // whole process, so it is kept here and restored at the end; the checks in between are
    // `EXPECT_*`, which do not leave the test early.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString selected = model.selectedModel();
    model.setModelControls({{selected, catalogEntry(selected, {"high", "persistent", "low"},
                                                    "medium", 272000, 272000)}});
    show();
    ProjectControls* popover = controls().projectControls();
    auto texts = [](QComboBox* picker) {
        QStringList result;
        for (int i = 0; i < picker->count(); ++i)
            result.append(picker->itemText(i));
        return result;
    };
    EXPECT_EQ(popover->title()->text(), selected);
    // "persistent" is in the catalog but gets no row; the others keep the catalog's order, "high"
    // before "low".
    EXPECT_EQ(texts(popover->effortPicker()), (QStringList{"模型默认 · medium", "high", "low"}));
    // 272,000 appears twice with different meanings: the first row leaves the window to the model,
    // the last one fixes that size.
    EXPECT_EQ(texts(popover->windowPicker()),
              (QStringList{"模型默认 · 272,000", "32,000 tokens", "64,000 tokens", "128,000 tokens",
                           "272,000 tokens"}));
    EXPECT_EQ(popover->noteLabel()->text(),
              "下次项目请求或新开的原生会话生效。单次文件送审仍受网关限制。");

    // A model without a catalog entry: only the default rows.
    model.setModels({selected, QStringLiteral("a&b")});
    model.setSelectedModel(QStringLiteral("a&b"));
    EXPECT_EQ(popover->title()->text(), "a&b");
    EXPECT_EQ(popover->title()->textFormat(), Qt::PlainText);
    EXPECT_EQ(texts(popover->effortPicker()), QStringList{"模型默认"});
    EXPECT_EQ(texts(popover->windowPicker()), QStringList{"模型默认"});
    EXPECT_EQ(popover->noteLabel()->text(), "安装 Codex CLI 后可读取模型支持的档位。");
    QLocale::setDefault(previous);
}

// The row builders need only a catalog entry and, for windows, a locale, so they are tested
// without a view. With no default known, the label has no " · " part.
TEST(ProjectControlsRows, CatalogWithoutDefaultsReadsJustTheDefaultRow) {
    const ModelControls bare = catalogEntry(QStringLiteral("m"), {}, std::nullopt, std::nullopt);
    EXPECT_EQ(ProjectControls::effortRows(bare),
              (QList<ProjectControls::EffortRow>{{QStringLiteral("模型默认"), std::nullopt}}));
    EXPECT_EQ(ProjectControls::windowRows(bare, QLocale(QLocale::English)),
              (QList<ProjectControls::WindowRow>{{QStringLiteral("模型默认"), std::nullopt}}));
}

TEST_F(ComposerControlsTest, EachControlReachedByTabShowsItsFocusInTheAccent) {
    ready();
    show();
    editor().setFocus(Qt::OtherFocusReason);
    ChatViewFixture::settle();
    // Ctrl+Tab leaves the editor (Tab is typed into it); Tab then walks the controls row.
    QTest::keyClick(&editor(), Qt::Key_Tab, Qt::ControlModifier);
    const QColor accent = QColor::fromRgbF(0.24f, 0.33f, 0.85f);
    // Counts pixels near the accent. Antialiasing blends edges, so each channel may be off by up
    // to 23: red 0.24 is 61 of 255, and 38 to 84 pass.
    const auto accentPixels = [&accent](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += qAbs(c.red() - accent.red()) < 24 &&
                                 qAbs(c.green() - accent.green()) < 24 &&
                                 qAbs(c.blue() - accent.blue()) < 24
                             ? 1
                             : 0;
            }
        }
        return count;
    };
    QStringList reached;
    for (int i = 0; i < 5; ++i) {
        ChatViewFixture::settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && controls().isAncestorOf(focus)) << "Tab " << i;
        reached.append(focus->objectName());
        const QImage focused = focus->grab().toImage();
        // The same control is drawn with and without focus, so that the difference is the focus
        // mark alone. Focus is then given back with the Tab reason, because the Tab at the end of
        // the loop has to start from this control.
        focus->clearFocus();
        ChatViewFixture::settle();
        const QImage plain = focus->grab().toImage();
        focus->setFocus(Qt::TabFocusReason);
        EXPECT_NE(focused, plain) << qPrintable(focus->objectName()) << ": focus changes pixels";
        if (focus->objectName() == QStringLiteral("primaryAction")) {
            // Filled with the accent: the ring shows as a white line inside the pill.
            const auto white = [](const QImage& image) {
                int count = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        count += image.pixelColor(x, y).lightness() > 220 ? 1 : 0;
                return count;
            };
            EXPECT_GT(white(focused) - white(plain), focus->width());
        } else {
            // A one-pixel ring around a w by h control has about 2(w + h) pixels, and half of that
            // is asked for: a 30 by 30 control needs more than 60, where a full ring gives 116.
            EXPECT_GT(accentPixels(focused) - accentPixels(plain), focus->width() + focus->height())
                << qPrintable(focus->objectName()) << ": a ring in the accent";
        }
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // Repeats are dropped, so a walk that circles among fewer controls ends up below 5. This
    // relies on each control having its own object name.
    reached.removeDuplicates();
    EXPECT_EQ(reached.size(), 5) << qPrintable(reached.join(u' '));
}

TEST_F(ComposerControlsTest, MenuSectionTitlesAreShownWhole) {
    model.setModels({QStringLiteral("gpt-6-sol"), QStringLiteral("gpt-6.2-astra")});
    show();
    const QString selected = model.selectedModel();
    model.setModelControls({{selected, catalogEntry(selected, {"low", "high"})}});
    chat.setQuickMode(true);
    ChatViewFixture::settle();
    struct Case {
        QToolButton* button;
        QString title;
    };
    for (const Case& c : {Case{controls().modelMenu(), QStringLiteral("模型")},
                          Case{controls().effortMenu(), QStringLiteral("思考程度")}}) {
        QMenu* menu = c.button->menu();
        ASSERT_TRUE(menu) << qPrintable(c.title);
        // The menu is really popped up, because the title's position and size are final only once
        // the menu is laid out and shown.
        menu->popup(c.button->mapToGlobal(QPoint(0, c.button->height())));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        auto* label = menu->findChild<QLabel*>(QStringLiteral("menuSectionTitle"));
        ASSERT_TRUE(label && label->isVisible()) << qPrintable(c.title);
        EXPECT_EQ(label->text(), c.title);
        const QFontMetrics metrics(label->font());
        const QRect text = label->contentsRect();
        // The whole line of text fits, inside the menu and above its first item.
        EXPECT_GE(text.height(), metrics.height()) << qPrintable(c.title);
        EXPECT_GE(text.width(), metrics.horizontalAdvance(c.title)) << qPrintable(c.title);
        EXPECT_TRUE(menu->rect().contains(label->geometry())) << qPrintable(c.title);
        EXPECT_GE(text.translated(label->pos()).top(), 3) << "clear of the menu's edge";
        // Action 0 is the title, so action 1 is the first item below it.
        EXPECT_GE(menu->actionGeometry(menu->actions().at(1)).top(), label->geometry().bottom())
            << qPrintable(c.title);
        EXPECT_EQ(shownItems(menu).value(0), c.title) << "read first by a screen reader";
        menu->hide();
    }
}
