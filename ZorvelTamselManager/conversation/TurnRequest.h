#pragma once

#include "AppTool.h"
#include "ChatEntry.h"
#include "ProjectOptions.h"
#include "RunningApplication.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// What a turn takes at the moment of sending. The turn works only from these values, never from
// the live composer, so the user may edit the composer while it runs.
struct TurnRequest {
    QUuid id;      // also the controller's active turn while it runs
    QString draft; // the composer's text as it stood, untrimmed
    std::optional<AppTool> tool;
    std::optional<RunningApplication> target;
    bool allowActions = false;
    QList<QUrl> files;
    bool quick = false;
    QString account;
    QString model;
    QString prompt;                // the trimmed draft with the attachment block
    QUrl project;                  // the working folder
    ChatEntry entry;               // the user row made at send
    std::optional<QString> effort; // reasoning effort of a quick question
    ProjectOptions options;

    // A project task runs the agent; quick questions and window tasks go to the gateway.
    bool projectTask() const { return !tool && !quick; }
    bool gatewayTask() const { return !projectTask(); }
};
