#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks the user where to save a file.
class SavePanel {
public:
    virtual ~SavePanel() = default;

    // Shows the panel as a window of its own and returns at once. `chosen` runs with the chosen
    // path when the user confirms, and never when the panel is cancelled or `parent` goes away.
    // When the proposed name's extension names a known file type, only that type is offered.
    virtual void choose(QWidget* parent, const QString& proposedName,
                        std::function<void(const QString& path)> chosen) = 0;
};

// Qt's file dialog.
class FileDialogSavePanel : public SavePanel {
public:
    void choose(QWidget* parent, const QString& proposedName,
                std::function<void(const QString& path)> chosen) override;
};
