#pragma once

#include "RealApp.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// Steps of a walk through the real application that more than one walk takes.

constexpr int stepTimeout = 60000;

// What the bus shows, for failure messages.
std::string shown(RealApp& app);
std::string dump(RealApp& app);

// Waits for a showing object of `role` named `name` and returns it.
std::optional<AtspiNode> waitFor(RealApp& app, const QString& role, const QString& name,
                                 int timeout = stepTimeout);
bool waitForWords(RealApp& app, const QStringList& wanted, int timeout = stepTimeout);
// Waits for the sidebar's account button to name the account and carry its balance.
bool showsAccount(RealApp& app, const QString& accountRow, const QString& balance);

// Signs in through the portal sheet as the gateway's current user, who is given `balanceMinor`,
// and waits for the sheet to close; `user` gets the name. Fails the test on the way.
void signInThroughPortal(RealApp& app, const SessionGateway& gateway, double balanceMinor,
                         QString* user);
// Types `folder` into the folder panel that is showing and confirms it with its button `accept`.
// Fails the test on the way.
void answerFolderPanel(RealApp& app, const QString& folder, const QString& accept);
// Chooses `project` through the chat screen's folder panel. Fails the test on the way.
void chooseProjectFolder(RealApp& app, const QString& project);

// The process of `parent` whose command is `name`, and its process group; none when there is none.
std::optional<std::pair<qint64, qint64>> childProcess(qint64 parent, const QByteArray& name);
// Whether any living process is in `group`.
bool groupLives(qint64 group);
// Waits until no turn runs: the stop button has gone.
bool idle(RealApp& app);
// Picks `target` in the composer's window tool, from "@" onwards. Fails the test on the way.
void chooseWindowTarget(RealApp& app, const QString& target);
