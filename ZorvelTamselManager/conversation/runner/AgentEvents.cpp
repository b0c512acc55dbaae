/*
 * Turns the agent's output lines into runner events and its error texts into fixed user sentences.
 * handleLine parses one line and branches on its "type": thread and turn starts give events at
 * once, item lines go through emitItem, and lines about a turn's end or an error only write to the
 * caller's RunState. Once a run has not completed, failureMessage passes the recorded failure,
 * then the diagnostics, through knownError, whose rules are tried in order. Nothing that changes
 * is kept here between calls, so a run's memory is its RunState alone.
 */
#include "AgentEvents.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace AgentEvents {
namespace {

using Event = ChatRunnerEvent;

// The first three sentences are each returned by two rules, such as status 402 and the word
// "quota" for the balance, so a new wording here reaches both.
const QString keyringMessage =
    QStringLiteral("Codex 没有读到本机密钥环里的账号凭据，请重新发送以恢复连接。");
const QString balanceMessage = QStringLiteral("账号可用额度不足，请查看余额。");
const QString tooLongMessage = QStringLiteral("请求过长，请缩短任务或新建对话。");
const QString defaultMessage = QStringLiteral("Codex 未完成这次任务，请检查网络与模型配置后重试。");

// A missing key reads as an undefined value and so gives none, just as null or a number does; an
// empty string still counts as present.
std::optional<QString> stringMember(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void waiting(const Handler& onEvent) {
    onEvent(Event::Progress{ChatProgress::Kind::waiting});
}

// The activity rows and progress line of an item the agent works on; the item's own command,
// file names or output are never shown.
void work(const QString& started, const QString& ended, bool completed, const Handler& onEvent) {
    // A start names the tool in both the activity row and the progress; the end adds its own row
    // and puts the progress back to waiting, so it stops naming a finished tool.
    if (!completed) {
        onEvent(Event::Activity{started});
        onEvent(Event::Progress{ChatProgress::tool(started)});
    } else {
        onEvent(Event::Activity{ended});
        waiting(onEvent);
    }
}

// The three digits of the first HTTP status the text names, if any.
std::optional<QString> firstStatus(const QString& lowered) {
    // The words are matched in lower case only, so the caller lowers the text first. "status code:
    // 429" gives 429 and "http/1.1 502 bad gateway" gives 502, while "status=4290" gives nothing,
    // because the closing \b refuses a fourth digit.
    static const QRegularExpression pattern(
        QStringLiteral("(?:\\bstatus(?:\\s+code)?|\\bhttp(?:\\/\\d+(?:\\.\\d+)?)?|"
                       "\\bhttp_status_code[\"']?)\\s*[:=]?\\s*(\\d{3})\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(lowered);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// A status without a sentence, such as 500, gives none, which lets knownError go on to its later
// wording rules.
std::optional<QString> statusMessage(const QString& status, const QString& lowered) {
    if (status == QLatin1String("401"))
        return QStringLiteral("登录凭据已失效，请重新登录。");
    if (status == QLatin1String("402"))
        return balanceMessage;
    if (status == QLatin1String("403")) {
        if (lowered.contains(QStringLiteral("内容未通过审核")))
            return QStringLiteral("内容未通过审核，请调整任务后再试。");
        return QStringLiteral("请求未获允许，请检查模型权限或调整任务。");
    }
    if (status == QLatin1String("413"))
        return tooLongMessage;
    if (status == QLatin1String("429"))
        return QStringLiteral("模型暂时繁忙，请稍后重试。");
    if (status == QLatin1String("502"))
        return QStringLiteral("网关未能完成这次请求（502）。可手动重新发送。");
    if (status == QLatin1String("503"))
        return QStringLiteral("服务暂时无法完成这次任务（503）。可手动重新发送。");
    return std::nullopt;
}

// Compares case-sensitively and anywhere in the text, so the words must be in lower case to match
// knownError's lowered text.
bool containsAny(const QString& text, std::initializer_list<QString> words) {
    for (const QString& word : words) {
        if (text.contains(word))
            return true;
    }
    return false;
}

} // namespace

void handleLine(const QByteArray& line, RunState& state, const Handler& onEvent) {
    // A parse error yields a null document, which fails the same test as an array does; the
    // newline that ends a line is plain white space to the parser.
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const std::optional<QString> type = stringMember(object, QLatin1String("type"));
    if (!type)
        return;

    if (*type == QLatin1String("thread.started")) {
        const std::optional<QString> thread = stringMember(object, QLatin1String("thread_id"));
        // A request's session id goes onto the command line to resume a thread, so an id of any
        // other form is dropped; the progress moves to waiting either way.
        if (thread && isUuidText(*thread))
            onEvent(Event::Session{*thread});
        waiting(onEvent);
    } else if (*type == QLatin1String("turn.started")) {
        waiting(onEvent);
    } else if (*type == QLatin1String("item.started") || *type == QLatin1String("item.completed")) {
        const QJsonValue item = object.value(QLatin1String("item"));
        if (item.isObject())
            emitItem(item.toObject(), *type == QLatin1String("item.completed"), onEvent);
    } else if (*type == QLatin1String("turn.completed")) {
        // An earlier failure stays in the state, but ChatRunner::run looks at it only if the run
        // does not count as completed, which also takes a normal exit with code 0.
        state.completed = true;
    } else if (*type == QLatin1String("turn.failed")) {
        const QJsonValue error = object.value(QLatin1String("error"));
        std::optional<QString> message;
        if (error.isObject())
            message = stringMember(error.toObject(), QLatin1String("message"));
        state.failure = message.value_or(QStringLiteral("turn.failed"));
    } else if (*type == QLatin1String("error")) {
        // A later error without a message leaves the standard error to decide.
        state.failure = stringMember(object, QLatin1String("message"));
    }
}

void emitItem(const QJsonObject& item, bool completed, const Handler& onEvent) {
    const std::optional<QString> type = stringMember(item, QLatin1String("type"));
    if (!type)
        return;
    if (*type == QLatin1String("agent_message")) {
        // Replies arrive whole, once, when their item completes.
        const std::optional<QString> text = stringMember(item, QLatin1String("text"));
        if (completed && text && !text->isEmpty())
            onEvent(Event::Assistant{*text});
    } else if (*type == QLatin1String("reasoning")) {
        onEvent(Event::Progress{completed ? ChatProgress::Kind::waiting
                                          : ChatProgress::Kind::reasoning});
    } else if (*type == QLatin1String("command_execution")) {
        work(QStringLiteral("正在执行项目命令"), QStringLiteral("命令执行结束"), completed,
             onEvent);
    } else if (*type == QLatin1String("file_change")) {
        work(QStringLiteral("正在修改项目文件"), QStringLiteral("文件修改结束"), completed,
             onEvent);
    } else if (*type == QLatin1String("mcp_tool_call")) {
        work(QStringLiteral("正在调用工具"), QStringLiteral("工具调用结束"), completed, onEvent);
    }
    // Other items, among them the agent's own "error" items that only warn about its
    // configuration, are not shown.
}

// The first matching rule wins, so moving a rule can change the sentence for a text that fits
// several.
std::optional<QString> knownError(const QString& text) {
    const QString lowered = text.toLower();
    if (lowered.contains(QStringLiteral("seckeychainsearchcopynext")) ||
        (lowered.contains(QStringLiteral("keychain")) &&
         lowered.contains(QStringLiteral("could not be found"))))
        return keyringMessage;
    // The profile's authentication command reads the key from the keyring; the agent reports any
    // failure of it (a missing item, no session bus, a locked keyring) with the command's name.
    if (lowered.contains(QStringLiteral("auth command `/usr/bin/secret-tool`")))
        return keyringMessage;
    // Must stay ahead of the status rules: "status 429: quota exceeded" would otherwise be
    // reported as a busy model.
    if (containsAny(lowered, {QStringLiteral("quota"), QStringLiteral("balance"),
                              QStringLiteral("余额"), QStringLiteral("额度不足")}))
        return balanceMessage;
    if (lowered.contains(QStringLiteral("请求包含未开启的模型、内容类型或参数")))
        return QStringLiteral("Zorvel Tamsel 拒绝了本轮请求的模型、内容格式或参数。");
    // Only the first status counts. "status 400: context_length exceeded" has no sentence for 400,
    // falls through, and ends as the too-long message.
    if (const std::optional<QString> status = firstStatus(lowered)) {
        if (std::optional<QString> message = statusMessage(*status, lowered))
            return message;
    }
    if (containsAny(lowered, {QStringLiteral("unauthorized"), QStringLiteral("credential")}))
        return QStringLiteral("账号凭据或模型权限无效，请登录后重新连接。");
    if (containsAny(lowered, {QStringLiteral("too large"), QStringLiteral("context_length")}))
        return tooLongMessage;
    // The agent names a thread it no longer keeps "no rollout found" on its standard error.
    if ((lowered.contains(QStringLiteral("session")) &&
         lowered.contains(QStringLiteral("not found"))) ||
        lowered.contains(QStringLiteral("no rollout found")))
        return QStringLiteral("本机找不到这段对话的上下文，请新建对话。");
    return std::nullopt;
}

QString failureMessage(const RunState& state, const QString& diagnostics) {
    if (state.failure) {
        // A failure no rule knows does not settle the sentence: with "output line too long"
        // recorded and "http 503" in the diagnostics, the 503 sentence is returned.
        if (std::optional<QString> message = knownError(*state.failure))
            return *message;
    }
    return knownError(diagnostics).value_or(defaultMessage);
}

bool isUuidText(const QString& text) {
    // Anchored at both ends, so a UUID inside a longer text or followed by a newline is refused;
    // the version and variant digits are not checked.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                       "[0-9A-Fa-f]{12}")));
    return pattern.match(text).hasMatch();
}

} // namespace AgentEvents
