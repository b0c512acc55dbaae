#pragma once

#include "AgentServices.h"

#include <QSize>
#include <QString>
#include <QStringList>

// What a native session runs and shows, as functions of its launch: the CLI's command line and
// environment, the caption, the sheet's size, the draft as it may be pasted and the prompt row
// that says the CLI is ready for it.
namespace NativeSessionRules {

inline const QString title = QStringLiteral("Zorvel Tamsel · Codex");
inline const QString captionTooltip =
    QStringLiteral("原生历史可用 /resume 找回。Codex 的自动标题请求也按账号模型用量计费。");
inline const QString endedCaption = QStringLiteral("原生会话已结束");
inline const QString failedCaption = QStringLiteral("Codex 未能启动，请检查项目目录和 CLI 安装。");
inline const QString pasteModeCaption = QStringLiteral("请先进入 Codex 输入框，再插入多行草稿。");
// The CLI's empty input row; the first character is U+203A.
inline const QString promptRow = QStringLiteral("\u203a Ask Codex to do anything");

constexpr int pollIntervalMs = 120;
constexpr int pollChecks = 75; // about 9 s in all
constexpr int minimumWidth = 640;
constexpr int minimumHeight = 360;

QStringList arguments(const NativeSessions::Launch& launch);
// "NAME=value" entries: the project turn's environment with the terminal's own two.
QStringList environment(const QString& home, const QString& agentHome);
// "原生会话  ·  <folder>", or for a fork "当前对话的原生分支  ·  <folder>".
QString caption(const NativeSessions::Launch& launch);
// The sheet's content size for a parent of `parent` (its content).
QSize sheetSize(const QSize& parent);
// The draft without control and format characters (tab and line feed stay), so nothing in it can
// act as a key or end a bracketed paste early.
QString filteredDraft(const QString& draft);
// Whether one of `rows`, without spaces and tabs at its ends, is the CLI's empty input row.
bool showsPrompt(const QStringList& rows);

} // namespace NativeSessionRules
