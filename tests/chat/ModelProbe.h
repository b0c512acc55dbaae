#pragma once

#include "ManagerModel.h"

#include <optional>

// Arranges the central model's published account and busy state the way its own operations set
// them, on any model (the setters are the model's own, reached through a member pointer).
struct ModelProbe : ManagerModel {
    static void busy(ManagerModel& model, bool busy) { (model.*&ModelProbe::setBusy)(busy); }
    static void account(ManagerModel& model, const std::optional<QString>& name,
                        const std::optional<QString>& balance = std::nullopt) {
        (model.*&ModelProbe::setAccountName)(name);
        (model.*&ModelProbe::setBalance)(balance);
    }
};
