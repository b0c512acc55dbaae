#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What the controller asks of an open panel. The chat screen implements it with a window-modal
// file dialog on the main window; tests answer at once or later.
struct OpenPanelRequest {
    bool files = false;   // files can be chosen
    bool folders = false; // folders can be chosen
    bool multiple = false;
    std::optional<QUrl> start; // the folder the panel opens in
    QString confirm;           // the title of the confirm button
    QString title;             // the panel's own title, when it has one
};

class ChatPanels {
public:
    virtual ~ChatPanels() = default;

    // Whether a panel may be shown now: the application has a key window and it shows no sheet.
    virtual bool canPresent() const = 0;
    // Shows the panel as a sheet of the key window and returns at once. `done` gets the chosen
    // items, or an empty list when the panel was cancelled; it is called on the main thread.
    virtual void open(const OpenPanelRequest& request, std::function<void(QList<QUrl>)> done) = 0;
};
