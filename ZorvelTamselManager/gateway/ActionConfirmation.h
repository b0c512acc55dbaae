#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// One question put to the user before a window tool acts on another application.
struct ActionQuestion {
    QString message;
    QString informativeText;
    // The text a field would take, shown under the informative text in an area of its own: it
    // comes from the model and may be of any length. Absent for a click.
    std::optional<QString> proposedText;

    bool operator==(const ActionQuestion&) const = default;
};

// The user's confirmation of one action, implemented by the user interface. `ask` shows the
// question and returns at once; `answer` is then called exactly once, later, from the event loop:
// true only when the user allowed the action. A question closed or destroyed without a choice
// answers false. Nothing here waits in a nested event loop.
class ActionConfirmation {
public:
    virtual ~ActionConfirmation() = default;
    virtual void ask(const ActionQuestion& question, std::function<void(bool allowed)> answer) = 0;
};

// Puts the question and resumes once it is answered. The answer never resumes the caller from
// inside the interface's own call: it is delivered from the event loop afterwards.
QCoro::Task<bool> confirmAction(ActionConfirmation& confirmation, ActionQuestion question);
