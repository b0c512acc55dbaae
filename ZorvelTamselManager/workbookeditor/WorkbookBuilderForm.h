#pragma once

#include "WorkbookEngine.h"

#include <QString>

#include <optional>

// The chart and pivot form's state: opened from the editor's highlighted range, it hands one
// request to the editor's save. Only the range is checked here; the helper judges the rest.
struct WorkbookBuilderForm {
    enum class Builder { chart, pivot };

    Builder operation = Builder::chart;
    QString sheet;
    QString range;
    QString format;
    QString group;
    QString measure;

    // A fresh form over `sheet`, started from the editor's highlighted range (none: empty range).
    static WorkbookBuilderForm open(Builder operation, const QString& sheet,
                                    const std::optional<QString>& highlightedRange);

    static QString rawValue(Builder operation);
    static QString title(Builder operation);

    // "生成" is offered only once a range is typed.
    bool canSubmit() const;
    // The request as typed: nothing trimmed or upper-cased.
    WorkbookEngine::Request request() const;
};
