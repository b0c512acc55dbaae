#pragma once

#include <QWidget>

#include <functional>

class ManagerModel;

// The chat screen. `openSettings` asks the root for the management pages.
class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(ManagerModel* model, std::function<void()> openSettings, QWidget* parent = nullptr);

private:
    ManagerModel* m_model;
    std::function<void()> m_openSettings;
};
