#pragma once

#include "ChatPanels.h"

#include <QPointer>

class QWidget;

// The controller's open panels as Qt's file dialog, window-modal on the window of `screen` (the
// main window, which shows the chat screen).
class ChatOpenPanel : public ChatPanels {
public:
    explicit ChatOpenPanel(QWidget* screen);

    bool canPresent() const override;
    void open(const OpenPanelRequest& request, std::function<void(QList<QUrl>)> done) override;

private:
    QPointer<QWidget> m_screen;
};
