#pragma once

#include "RealApp.h"

#include <QString>
#include <QStringList>

#include <functional>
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
// Waits for a showing object of `role` named `name` for which `holds` is true, and returns it.
std::optional<AtspiNode> waitFor(RealApp& app, const QString& role, const QString& name,
                                 const std::function<bool(const AtspiNode&)>& holds,
                                 int timeout = stepTimeout);
// Waits until no showing object of `role` is named `name`.
bool waitGone(RealApp& app, const QString& role, const QString& name, int timeout = stepTimeout);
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
// Types `request` into the composer and sends it. Fails the test on the way.
void send(RealApp& app, const QString& request);

// The process of `parent` whose command is `name`, and its process group; none when there is none.
std::optional<std::pair<qint64, qint64>> childProcess(qint64 parent, const QByteArray& name);
// Whether any living process is in `group`.
bool groupLives(qint64 group);
// Waits until no turn runs: the stop button has gone.
bool idle(RealApp& app);
// Picks `target` in the composer's window tool, from "@" onwards. Fails the test on the way.
void chooseWindowTarget(RealApp& app, const QString& target);

// Runs `script` with Debian's python3, which has openpyxl, as a user's own tool would;
// `output`, when given, gets what it printed. Whether it ran and ended well.
bool runPython(const QString& script, const QStringList& arguments, QString* output = nullptr);
// A workbook at `path` with a header row and one figure, written by openpyxl.
bool makeWorkbook(const QString& path);

// The artifacts panel and its workbook editor.

// Opens "成果" and waits for the panel to list `files`. Fails the test on the way.
void openArtifacts(RealApp& app, const QStringList& files);
// Selects `file` in the artifacts panel's list. Fails the test on the way.
void selectArtifact(RealApp& app, const QString& file);
// Waits until LibreOffice has drawn the preview of `file` as it is now, run by the application
// whose home is `home`, and no table stands in for it; the drawn pages hold `words`. Fails the
// test on the way.
void waitForDrawnPreview(RealApp& app, const QString& home, const QString& file,
                         const QStringList& words);
// Shows the selected artifact's section `section` ("预览", "编辑工作簿", "版本历史").
void showSection(RealApp& app, const QString& section);
// The pop-up picker that the label `label` names; on this desktop a combo box's own name is the
// row it shows.
std::optional<AtspiNode> picker(RealApp& app, const QString& label);
// Opens the picker after `label` and clicks its row that ends with `ending`, as a hand would.
// Fails the test on the way.
void choose(RealApp& app, const QString& label, const QString& ending);
// In the workbook editor: selects `cell`, which must hold `current`, and saves `value` into it
// through the edit bar; waits for the grid to show the saved value. Fails the test on the way.
void editCell(RealApp& app, const QString& cell, const QString& current, const QString& value);
// Selects the range from `first` to `last` with the navigation bar's range button.
void selectRange(RealApp& app, const QString& first, const QString& last);
// Opens the chart form from the editor's toolbar and waits for it to offer `range`.
void openChartForm(RealApp& app, const QString& range);
