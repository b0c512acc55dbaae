#pragma once

#include <QWidget>

// The brand logo at the top of the sidebar: a rounded square in a blue gradient with two white
// shapes, drawn to the widget's size so it keeps its proportions at any size. Decoration only.
class ZorvelSidebarMark : public QWidget {
    Q_OBJECT
public:
    explicit ZorvelSidebarMark(QWidget* parent = nullptr);

    static void paint(QPainter& painter, const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};
