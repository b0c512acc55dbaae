#include "ManagerViewFixture.h"

#include "ManagerCard.h"

#include <QAccessible>
#include <QLabel>

#include <algorithm>

namespace {

// These run on the test session's display with Qt's bridge to the accessibility bus switched on,
// as under a screen reader: interfaces are made while the widgets are built, and every change is
// announced. Set before main() makes the application, which then keeps this platform.
const bool onTheAccessibilityBus = [] {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return true;
}();

// Everything assistive technology can reach from `root`, in breadth-first order.
QList<QAccessibleInterface*> reachable(QWidget* root) {
    QList<QAccessibleInterface*> found;
    QList<QAccessibleInterface*> queue{QAccessible::queryAccessibleInterface(root)};
    while (!queue.isEmpty()) {
        QAccessibleInterface* each = queue.takeFirst();
        if (!each || !each->isValid())
            continue;
        found.append(each);
        for (int i = 0; i < each->childCount(); ++i)
            queue.append(each->child(i));
    }
    return found;
}

bool reaches(const QList<QAccessibleInterface*>& tree, const QObject* object) {
    return std::any_of(tree.begin(), tree.end(),
                       [&](QAccessibleInterface* each) { return each->object() == object; });
}

// The names changed while it lives, as the bridge would announce them.
class NameChanges {
public:
    NameChanges() {
        changes().clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::NameChanged)
                changes().append(event->object());
        });
    }
    ~NameChanges() { QAccessible::installUpdateHandler(nullptr); }

    // Those of `widget` and of what it holds.
    qsizetype within(const QWidget* widget) const {
        return std::count_if(changes().begin(), changes().end(), [&](const QObject* object) {
            const auto* changed = qobject_cast<const QWidget*>(object);
            return changed && (changed == widget || widget->isAncestorOf(changed));
        });
    }
    void clear() { changes().clear(); }

private:
    static QList<QObject*>& changes() {
        static QList<QObject*> made;
        return made;
    }
};

class ManagerAccessibilityTest : public ManagerViewFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000))
            << "the accessibility bridge never came up";
    }
};

} // namespace

TEST_F(ManagerAccessibilityTest, HeadingsAreHeadingsAndDecorationIsOutOfReach) {
    model.installed();
    model.signIn(QStringLiteral("alice"), QStringLiteral("¥1.00"));
    model.setStatus(QStringLiteral("已导入 gpt-6-sol。"));
    ManagerView& v = show({1140, 760}, false);
    const QList<QAccessibleInterface*> tree = reachable(&v);

    QStringList headings;
    for (QAccessibleInterface* each : tree) {
        if (each->role() == QAccessible::Heading)
            headings << each->text(QAccessible::Name);
    }
    EXPECT_EQ(headings, (QStringList{QStringLiteral("工作台设置"), QStringLiteral("Codex CLI"),
                                     QStringLiteral("账号与余额")}));

    // The toolbar's divider, the icon tile, the rules, the card borders and every symbol.
    QList<QWidget*> decoration{v.findChild<QWidget*>(QStringLiteral("divider")),
                               v.findChild<QWidget*>(QStringLiteral("iconTile"))};
    for (QWidget* each : v.findChildren<QWidget*>()) {
        const bool border = qobject_cast<Card*>(each->parentWidget()) &&
                            each->testAttribute(Qt::WA_TransparentForMouseEvents);
        if (border || each->property("managerRule").toBool() ||
            each->property("managerSymbol").isValid())
            decoration << each;
    }
    EXPECT_GE(decoration.size(), 12);
    for (QWidget* each : decoration) {
        ASSERT_TRUE(each);
        EXPECT_FALSE(reaches(tree, each))
            << each->metaObject()->className() << " " << each->objectName().toStdString();
    }
    // So nothing that shows is a nameless leaf.
    for (QAccessibleInterface* each : tree) {
        if (each->childCount() == 0 && !each->state().invisible &&
            each->role() != QAccessible::ScrollBar) {
            EXPECT_FALSE(each->text(QAccessible::Name).isEmpty())
                << each->object()->metaObject()->className() << " "
                << each->object()->objectName().toStdString() << ", role " << each->role();
        }
    }

    // The page's destination title follows the destination, still a heading.
    button(QStringLiteral("Codex 桌面版"))->toggle();
    settle();
    auto* title = v.findChild<QLabel*>(QStringLiteral("destinationTitle"));
    ASSERT_TRUE(title);
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Codex 桌面版"));
}

TEST_F(ManagerAccessibilityTest, TheStatusLineIsOneElementAnnouncedOncePerChange) {
    model.setBusy(true);
    model.setStatus(QStringLiteral("正在刷新…"));
    ManagerView& v = show();
    const auto named = [&](const QString& text) {
        QStringList names;
        for (QAccessibleInterface* each : reachable(&v)) {
            if (each->text(QAccessible::Name).contains(text))
                names << each->text(QAccessible::Name);
        }
        return names;
    };
    // What runs and its text in one element; the spinner says nothing of its own.
    EXPECT_EQ(named(QStringLiteral("正在刷新…")), QStringList{QStringLiteral("处理中，正在刷新…")});
    EXPECT_EQ(named(QStringLiteral("处理中")).size(), 1);

    NameChanges changes;
    model.setStatus(QStringLiteral("已刷新。"));
    settle();
    EXPECT_EQ(changes.within(v.operationStatus()), 1);
    changes.clear();
    model.setBusy(false);
    settle();
    EXPECT_EQ(changes.within(v.operationStatus()), 1) << "the end of the work is news too";
    EXPECT_EQ(named(QStringLiteral("已刷新。")), QStringList{QStringLiteral("已刷新。")});
    changes.clear();
    model.setBalance(QStringLiteral("¥9.00"));
    settle();
    EXPECT_EQ(changes.within(v.operationStatus()), 0) << "a change elsewhere says nothing here";
}
