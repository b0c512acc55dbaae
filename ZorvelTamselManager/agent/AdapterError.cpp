/*
 * Turns each adapter failure into a single exception type that holds its sentence as a QString for
 * the interface and as UTF-8 bytes for what(). A cancellation uses the same type but sets a flag
 * and leaves the text empty, so a handler has to check isCancellation() before showing anything.
 * The fixed sentences are plain strings, which callers wrap in an AdapterError when they throw.
 */
#include "AdapterError.h"

// The bytes are made from the already moved-into member, which works because m_description is
// declared before m_utf8.
AdapterError::AdapterError(QString description)
    : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}

AdapterError AdapterError::cancelled() {
    AdapterError error{QString()};
    error.m_cancelled = true;
    return error;
}

const QString AdapterError::modelUnavailable = QStringLiteral("这个账号无法使用所选模型。");
const QString AdapterError::notInstalled = QStringLiteral("请先安装 Codex CLI。");
const QString AdapterError::catalogUnreadable =
    QStringLiteral("无法读取当前 Codex 的模型目录。请安装官方新版。");
const QString AdapterError::catalogLacksModel =
    QStringLiteral("当前 Codex 版本缺少所选模型。请下载管理器提供的官方新版。");
const QString AdapterError::queryFailed =
    QStringLiteral("当前 Codex CLI 无法读取模型。请下载官方新版。");
const QString AdapterError::downloadUnavailable = QStringLiteral("Codex 官方下载暂不可用。");
const QString AdapterError::archiveMismatch = QStringLiteral("Codex 安装包校验失败。请重新下载。");
const QString AdapterError::unpackFailed = QStringLiteral("Codex 文件安装失败。");
const QString AdapterError::packageIncomplete = QStringLiteral("Codex 安装包的文件不完整。");
const QString AdapterError::signatureRejected =
    QStringLiteral("系统无法验证 Codex 程序的代码签名。");
const QString AdapterError::versionMismatch = QStringLiteral("Codex 程序版本与发行包不一致。");
const QString AdapterError::releaseMissing = QStringLiteral("找不到已安装的 Codex 程序。");
const QString AdapterError::noModel = QStringLiteral("请先导入一个模型。");
const QString AdapterError::projectUnavailable = QStringLiteral("选择的项目文件夹已不可用。");
const QString AdapterError::terminalRefused = QStringLiteral("无法打开终端来启动 Codex。");
