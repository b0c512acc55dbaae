#pragma once

#include "Accessibility.h"
#include "ActionConfirmation.h"
#include "CancelToken.h"
#include "QuickError.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QString>

#include <variant>

// The three function tools of one window task, bound to one target application for the length of
// the task: "inspect_window" lists the target's window with a control identifier per listed
// element, "click_control" and "set_text" act on one listed control after the user allowed it.
// Identifiers are "<listing>.<position>" and hold until the next listing or action, so a model
// can never act on something it has not just read. Password fields are never listed, read or
// acted on. Main thread only.
class WindowTools {
public:
    // The text that goes back to the model, or the failure that ends the window task.
    using Result = std::variant<QString, QuickError>;

    // Bounds of one listing.
    static constexpr int mostVisited = 450;
    static constexpr int mostLines = 100;
    static constexpr int mostQueued = 500;
    static constexpr int listingTimeMs = 4000;
    static constexpr int labelLength = 250;

    // `confirmation` is not owned and must outlive the tools; `targetName` is what the question
    // calls the application.
    WindowTools(DesktopApplication app, QString targetName, ActionConfirmation& confirmation);

    // Runs one tool call. A failure ends the window task: the target is gone or accessibility is
    // off, it has no readable window, the user declined, or `cancel` was used (a cancellation).
    QCoro::Task<Result> call(QString name, QMap<QString, QString> args, CancelToken cancel);

    // The tool objects offered to the model: "inspect_window", "click_control", "set_text".
    static const QJsonArray& definitions();

    // The label of an element: its name, else its description, else its text, cut to
    // `labelLength` user-perceived characters.
    static QString label(const AccessibleElement& element);

    int generation() const { return m_generation; }

private:
    std::variant<AccessibleElement, QuickError> window() const;
    Result inspect();
    // Looks the control up and compares it with the listed window; the element when all holds.
    std::variant<AccessibleElement, QString, QuickError>
    listedControl(const QString& name, const QMap<QString, QString>& args);

    DesktopApplication m_app;
    QString m_targetName;
    ActionConfirmation& m_confirmation;
    QHash<QString, AccessibleElement> m_controls;
    AccessibleElement m_inspectedWindow;
    int m_generation = 0;
};
