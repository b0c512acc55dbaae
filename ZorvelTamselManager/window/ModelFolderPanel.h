#pragma once

#include "ChatOpenPanel.h"
#include "OperationServices.h"

// The model's folder panel for a terminal launch: the chat screen's window-modal file dialog on
// the main window, offering folders only and one of them.
class ModelFolderPanel : public FolderPanel {
public:
    explicit ModelFolderPanel(QWidget* window) : m_panel(window) {}

    bool canPresent() const override { return m_panel.canPresent(); }
    void present(Request request, std::function<void(std::optional<QString>)> done) override;

private:
    ChatOpenPanel m_panel;
};
