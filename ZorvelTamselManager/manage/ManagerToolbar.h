#pragma once

#include "ManagerColors.h"
#include "ManagerPages.h"

#include <QList>
#include <QWidget>

#include <functional>

class ManagerActions;
class ManagerButton;
class ManagerModel;
class NavigationButton;
class QLabel;

// The row above the page column: back to the chat screen (or the heading when there is no way
// back), the page buttons, and at the right the sign-in button (only while signed out) and
// "刷新". The row keeps to the column's 960 width; its background and bottom hairline span the
// window.
class ManagerToolbar : public QWidget {
    Q_OBJECT
public:
    ManagerToolbar(ManagerActions& actions, std::function<void()> backToChat,
                   QWidget* parent = nullptr);

    void sync(const ManagerModel& model, ManagerPage page);
    void setColors(const ManagerColors& colors);

    ManagerButton* backButton() const { return m_back; }
    QLabel* heading() const { return m_heading; }
    NavigationButton* pageButton(ManagerPage page) const;
    ManagerButton* signInButton() const { return m_signIn; }
    ManagerButton* refreshButton() const { return m_refresh; }

signals:
    void pageChosen(ManagerPage page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ManagerColors m_colors;
    ManagerButton* m_back = nullptr;
    QLabel* m_heading = nullptr;
    QWidget* m_divider;
    QList<NavigationButton*> m_pages;
    ManagerButton* m_signIn;
    ManagerButton* m_refresh;
};
