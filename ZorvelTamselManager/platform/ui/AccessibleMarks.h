#pragma once

#include <QWidget>

class QLabel;

// What assistive technology is told about a widget beyond what Qt tells it by itself: that a
// label is a heading, and that a piece is not to be shown at all.
namespace AccessibleMarks {

// The label is read as a heading, named by its text.
void heading(QLabel* label);
bool isHeading(const QWidget* widget);

// The widget, and everything in it, is left out of what assistive technology sees: pure
// decoration, or a piece whose meaning a neighbour already carries. Only an AccessibleGroup
// leaves its hidden children out, so the widget's parent must be one.
void hide(QWidget* widget);
bool isHidden(const QWidget* widget);

} // namespace AccessibleMarks

// A plain container whose hidden children (AccessibleMarks::hide) assistive technology never
// reaches: it lists only the others.
class AccessibleGroup : public QWidget {
    Q_OBJECT
public:
    explicit AccessibleGroup(QWidget* parent = nullptr);
};
