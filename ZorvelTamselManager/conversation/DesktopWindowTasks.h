#pragma once

#include "Accessibility.h"
#include "ActionConfirmation.h"
#include "TurnServices.h"

#include <QStringList>

// Window tasks on this desktop: the applications on the accessibility bus as targets, the bus's
// own switch as the permission, and the tool loop with window tools bound to the chosen target.
// One per process; it outlives every turn it runs.
class DesktopWindowTasks final : public WindowTasks {
public:
    // `confirmation` asks the user before every action; not owned, must outlive this object.
    explicit DesktopWindowTasks(ActionConfirmation& confirmation);

    QList<RunningApplication> targets(AppTool tool) const override;
    // Switched on when it was off and `prompt` is given. Applications started earlier are not on
    // the bus until they are started again.
    bool trusted(bool prompt) override;
    QCoro::Task<std::optional<QuickError>> run(WindowTask task, TurnEventHandler onEvent,
                                               CancelToken cancel) override;

    // Program names of the web browsers a "浏览器" task may work on.
    static const QStringList& browsers();
    // The applications a kind of target may work on: all of them, or the browsers only, sorted
    // by name in plain code-point order (case-sensitive, not by locale, digits one by one; no
    // name counts as the empty name; equal names keep the bus's order).
    static QList<RunningApplication> targetsAmong(const QList<DesktopApplication>& apps,
                                                  AppTool tool);

private:
    ActionConfirmation& m_confirmation;
};
