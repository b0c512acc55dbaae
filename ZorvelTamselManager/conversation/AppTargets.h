#pragma once

#include "AppTool.h"
#include "RunningApplication.h"

#include <QList>

// The running applications a window task may pick for a kind of target, listed at the moment of
// asking. The accessibility layer implements it; tests pass a fixed list.
class AppTargets {
public:
    virtual ~AppTargets() = default;
    virtual QList<RunningApplication> targets(AppTool tool) const = 0;
};
