/*
 * Maps the state of a running turn to one line of text: most kinds have a fixed title, two insert
 * the model's name, and a tool progress returns the text it was made with.
 */
#include "ChatProgress.h"

ChatProgress ChatProgress::tool(const QString& text) {
    ChatProgress progress(Kind::tool);
    progress.m_text = text;
    return progress;
}

QString ChatProgress::title(const QString& model) const {
    switch (m_kind) {
    case Kind::account:
        return QStringLiteral("正在验证 Zorvel Tamsel 账号");
    case Kind::startingCodex:
        return QStringLiteral("正在启动本机 Codex");
    case Kind::readingWindow:
        return QStringLiteral("正在读取所选窗口");
    case Kind::controllingWindow:
        return QStringLiteral("正在请求操作所选控件");
    case Kind::waiting:
        return QStringLiteral("正在等待 ") + model + QStringLiteral(" 回复");
    case Kind::reasoning:
        return model + QStringLiteral(" 正在思考");
    case Kind::receiving:
        return QStringLiteral("正在接收回复");
    case Kind::stopping:
        return QStringLiteral("正在停止");
    case Kind::tool:
        return m_text;
    }
    // Every case above returns, so a new kind needs its own case here.
    Q_UNREACHABLE();
}
