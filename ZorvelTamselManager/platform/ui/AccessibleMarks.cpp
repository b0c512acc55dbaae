#include "AccessibleMarks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {

const char* const headingProperty = "zt.accessibleHeading";
const char* const hiddenProperty = "zt.accessibleHidden";

// A label read as a heading; its name is its text unless it was given another.
class HeadingInterface : public QAccessibleWidget {
public:
    explicit HeadingInterface(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// The interface Qt gives a plain widget, less the children marked hidden.
class GroupInterface : public QAccessibleWidget {
public:
    explicit GroupInterface(QWidget* widget) : QAccessibleWidget(widget) {}

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override { return shown().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(shown().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> shown() const {
        QList<QAccessibleInterface*> children;
        const int all = QAccessibleWidget::childCount();
        for (int i = 0; i < all; ++i) {
            QAccessibleInterface* each = QAccessibleWidget::child(i);
            const auto* widget = each ? qobject_cast<const QWidget*>(each->object()) : nullptr;
            if (each && !(widget && AccessibleMarks::isHidden(widget)))
                children.append(each);
        }
        return children;
    }
};

// Answers only for the classes named here. A widget being destroyed is asked about as a plain
// QWidget, never under these names, so no interface is made for a widget on its way out.
QAccessibleInterface* create(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("AccessibleGroup"))
        return new GroupInterface(static_cast<QWidget*>(object));
    if (className == QLatin1String("QLabel") && object->property(headingProperty).toBool())
        return new HeadingInterface(static_cast<QLabel*>(object));
    return nullptr;
}

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(create);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

namespace AccessibleMarks {

void heading(QLabel* label) {
    install();
    label->setProperty(headingProperty, true);
    // Setting its text may have made the label's interface already: drop it, so that the next
    // question makes a heading.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
        made && made->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

bool isHeading(const QWidget* widget) {
    return widget->property(headingProperty).toBool();
}

void hide(QWidget* widget) {
    widget->setProperty(hiddenProperty, true);
}

bool isHidden(const QWidget* widget) {
    return widget->property(hiddenProperty).toBool();
}

} // namespace AccessibleMarks

AccessibleGroup::AccessibleGroup(QWidget* parent) : QWidget(parent) {
    install();
}
