/*
 * Holds the fixed command table and answers what a draft could complete to. A draft goes through
 * query first, which rejects text that is not a single command word and lowers the rest; matching
 * then compares that result with the ids by prefix. Both work on the list that all() builds from
 * the table, slash included.
 */
#include "ComposerCommand.h"

namespace {

struct Row {
    const char16_t* name;
    const char16_t* detail;
};

// Each description says what the CLI does with the command.
constexpr Row table[] = {
    {u"model", u"选择模型和思考程度"},
    {u"status", u"查看上下文、配置和用量"},
    {u"compact", u"压缩当前会话上下文"},
    {u"mention", u"引用项目文件"},
    {u"plan", u"切换到计划模式"},
    {u"review", u"审查当前改动并找出问题"},
    {u"diff", u"查看 Git 改动，含未跟踪文件"},
    {u"new", u"开始新对话"},
    {u"resume", u"恢复已有对话"},
    {u"fork", u"从当前对话创建分支"},
    {u"presets", u"运行或保存常用提示和指令"},
    {u"ide", u"引入编辑器中的选区和打开的文件"},
    {u"permissions", u"选择允许 Codex 做的操作"},
    {u"keymap", u"重新设置界面快捷键"},
    {u"vim", u"切换输入框的 Vim 模式"},
    {u"experimental", u"开关实验性功能"},
    {u"approve", u"允许重试一次被自动审查拒绝的操作"},
    {u"memories", u"设置记忆的使用和生成"},
    {u"skills", u"用技能改进特定任务的做法"},
    {u"import", u"从 Claude Code 导入设置、项目和最近对话"},
    {u"hooks", u"查看和管理生命周期钩子"},
    {u"rename", u"重命名当前对话"},
    {u"archive", u"归档当前会话"},
    {u"delete", u"永久删除当前会话"},
    {u"worktree", u"在新的工作树中开始或继续对话"},
    {u"app", u"在 Codex 桌面版中继续"},
    {u"init", u"为项目创建 AGENTS.md"},
    {u"config", u"设置 Codex 偏好"},
    {u"recap", u"立即总结当前对话"},
    {u"voice", u"开始或停止语音对话"},
    {u"agents", u"打开代理指挥中心"},
    {u"side", u"开始一段旁支对话"},
    {u"copy", u"复制最后一条回复"},
    {u"export", u"将对话导出为 Markdown"},
    {u"raw", u"切换便于复制的原始滚动模式"},
    {u"tui", u"选择下次启动的界面模式"},
    {u"daemon", u"管理本地后台服务"},
    {u"rc", u"管理后台服务的远程控制"},
    {u"warnings", u"查看保留的警告和诊断详情"},
    {u"cd", u"更改当前工作目录"},
    {u"pwd", u"显示当前工作目录"},
    {u"title", u"设置终端标题显示的内容"},
    {u"statusline", u"设置状态栏显示的内容"},
    {u"theme", u"选择语法高亮主题"},
    {u"pets", u"选择或隐藏终端宠物"},
    {u"mcp", u"列出 MCP 工具"},
    {u"plugins", u"浏览插件"},
    {u"logout", u"退出 Codex 账号"},
    {u"exit", u"退出原生会话"},
    {u"feedback", u"向维护者发送日志或保存压缩包"},
    {u"ps", u"列出后台终端"},
    {u"stop", u"停止所有后台终端"},
    {u"clear", u"清屏并开始新对话"},
    {u"subagents", u"在本会话的子代理之间切换"},
};

// Plain ASCII ranges instead of QChar's letter tests, which would also accept characters such as
// "é" or full-width digits.
bool commandCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'-';
}

} // namespace

const QList<ComposerCommand>& ComposerCommand::all() {
    // A function-local static: built once, safely, on first use from any thread.
    static const QList<ComposerCommand> commands = [] {
        QList<ComposerCommand> list;
        // Table names carry no slash; it is added here, so "model" becomes the id "/model". Row
        // order becomes list order.
        for (const Row& row : table)
            list.append({u'/' + QString::fromUtf16(row.name), QString::fromUtf16(row.detail)});
        return list;
    }();
    return commands;
}

std::optional<QString> ComposerCommand::query(const QString& text) {
    if (!text.startsWith(u'/'))
        return std::nullopt;
    // Starts after the slash, so "/" alone passes and is returned as it is, which matches the
    // whole list. "/Mod" gives "/mod"; "/plan x" gives none because of the blank.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (!commandCharacter(text.at(i)))
            return std::nullopt;
    }
    return text.toLower();
}

// The comparison is case-sensitive and the ids are lower case, so pass the result of query() and
// not the raw draft. "/re" gives /review, /resume, /rename and /recap; an empty query gives every
// command.
QList<ComposerCommand> ComposerCommand::matching(const QString& query) {
    QList<ComposerCommand> matches;
    for (const ComposerCommand& command : all()) {
        if (command.id.startsWith(query))
            matches.append(command);
    }
    return matches;
}
