#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

// One accessible object of another process, as the accessibility bus showed it when read.
struct AtspiNode {
    std::shared_ptr<AtspiAccessible> object;
    QString role; // the bus's role name: "push button", "text", "label", "frame", ...
    QString name;
    QString description;
    QString text; // the text of objects that have one (labels, text fields, web text)
};

// A window that told the accessibility bus it became the active one ("window:activate") or
// stopped being it ("window:deactivate").
struct AtspiActivation {
    bool active = false;
    qint64 pid = 0;
    QString role; // "frame" for a main window, "dialog" for a sheet
    QString name;
};

// The showing objects of one application on the accessibility bus, read afresh for each call.
// A driver for an application in another process: the test presses, types and reads through the
// same bus a screen reader would use.
class AtspiTree {
public:
    explicit AtspiTree(qint64 pid);

    // Whether the application is on the bus.
    bool found();
    // Every showing object, depth first; hidden subtrees are left out.
    std::vector<AtspiNode> read();

    // The first showing object with this role (empty: any) whose name is `name`.
    std::optional<AtspiNode> find(const QString& role, const QString& name);
    std::optional<AtspiNode> findIf(const std::function<bool(const AtspiNode&)>& test);
    // Every object, showing or not (a closed menu's items, a hidden page).
    std::vector<AtspiNode> readAll();
    // All names, descriptions and texts of showing objects, for reading what a screen shows.
    QStringList words();

    // The names of the labels that name `node` (a label's buddy, for one).
    static QStringList labels(const AtspiNode& node);
    static bool press(const AtspiNode& node);
    static bool editable(const AtspiNode& node);
    static bool setText(const AtspiNode& node, const QString& text);
    // Focuses a field and types `text` into it on the keyboard, replacing what it held.
    static bool type(const AtspiNode& node, const QString& text);
    // Moves the display's pointer to the middle of the object and clicks there, as a hand would;
    // web objects take a press from the bus as no more than a focus.
    static bool click(const AtspiNode& node);
    // Keys on the display's keyboard, in xdotool's names ("ctrl+q", "Return").
    static bool keys(const QString& keys);

    // Starts hearing every application's "window:activate" and "window:deactivate" events; they
    // arrive while the event loop runs.
    static void followActivations();
    // The events heard since, oldest first.
    static const std::vector<AtspiActivation>& activations();

private:
    std::shared_ptr<AtspiAccessible> application();

    qint64 m_pid;
};
