#pragma once

#include "ChatThread.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The rules of the chat screen's frame that need no widget.
namespace ChatFrame {

// Fixed measures of the frame, in device-independent pixels.
inline constexpr int sidebarWidth = 214;
inline constexpr int minimumWidth = 740;
inline constexpr int minimumHeight = 550;
inline constexpr int welcomeMaxWidth = 800;
inline constexpr int welcomeVerticalPadding = 34;
inline constexpr int welcomeCardRadius = 18;
inline constexpr int welcomeShadowRadius = 16;
inline constexpr int welcomeShadowOffset = 6;
inline constexpr int starterTopPadding = 20;
inline constexpr int starterSpacing = 9;
inline constexpr int dockMaxWidth = 760;
inline constexpr int dockSidePadding = 28;
inline constexpr int dockBottomPadding = 17;
inline constexpr int composerCardGap = 9; // between the line above the composer's card and it

// The header's title: the selected conversation's title as stored (archived ones included), or
// "新对话" when nothing is selected or the selection names no conversation.
QString title(const QList<ChatThread>& threads, const std::optional<QUuid>& selectedID);

// The composer's status line: the controller's text when it has any character at all (a blank
// counts), else the model's.
QString status(const QString& chatStatus, const QString& modelStatus);

// How the welcome page fits the width W of the space below the header.
struct WelcomeMetrics {
    bool compact = false;      // the banner's compact sizes
    int horizontalPadding = 0; // on each side of the welcome stack
    bool operator==(const WelcomeMetrics&) const = default;
};
WelcomeMetrics welcomeMetrics(int width);

// The draft after the artifacts panel hands back a revision request: appended after two line
// breaks when the draft has any character, else the request alone.
QString draftWithRevision(const QString& draft, const QString& request);

} // namespace ChatFrame
