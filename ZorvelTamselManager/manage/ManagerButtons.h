#pragma once

#include "ManagerColors.h"

#include <QAbstractButton>
#include <QFont>

// The buttons of the management pages, drawn in the pages' own palette so that they read the
// same in light, dark and increased contrast whatever the widget style.
class ManagerButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look {
        principal, // filled with `action`, white title: the pages' main actions
        bordered,  // card-coloured face with a `line` border
        plain,     // title only, in `ink`
    };
    enum class Size { regular, large };

    ManagerButton(Look look, const QString& title, const QString& symbol,
                  QWidget* parent = nullptr);

    Look look() const { return m_look; }
    QString symbol() const { return m_symbol; }
    void setColors(const ManagerColors& colors);
    void setControlSize(Size size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Look m_look;
    QString m_symbol;
    ManagerColors m_colors;
    Size m_size = Size::regular;
    bool m_hovered = false;
};

// A page button of the toolbar: the page's symbol and title, in `accent` with an underline for
// the current page and in `muted` for the others, on a `selection` face while the pointer is
// over it or it is pressed. Checkable, so assistive technology hears which page is current.
class NavigationButton : public QAbstractButton {
    Q_OBJECT
public:
    NavigationButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    bool hovered() const { return m_hovered; }
    void setColors(const ManagerColors& colors);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A press only asks for the page; the view marks the page it then shows.
    void nextCheckState() override {}

private:
    QFont labelFont() const;

    QString m_symbol;
    ManagerColors m_colors;
    bool m_hovered = false;
};
