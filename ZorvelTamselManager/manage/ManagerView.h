#pragma once

#include <QWidget>

#include <functional>

class ManagerModel;

// The management pages. `backToChat`, when given, returns to the chat screen.
class ManagerView : public QWidget {
    Q_OBJECT
public:
    ManagerView(ManagerModel* model, std::function<void()> backToChat, QWidget* parent = nullptr);

private:
    ManagerModel* m_model;
    std::function<void()> m_backToChat;
};
