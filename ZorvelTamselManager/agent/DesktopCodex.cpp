/*
 * Finds the desktop application, checks its signatures, resolves its configuration folder and
 * starts it. The operations read the settings given at construction and look at the file system
 * afresh on each call, so a result can change between two calls. Problems leave as Failure, which
 * pairs a kind with the sentence to show. Verifying and opening are separate steps: open() does
 * not call verify().
 */
#include "DesktopCodex.h"

#include "BuildConfig.h"
#include "CodeSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <climits>
#include <cstdlib>

DesktopCodex::Failure::Failure(Kind kind) : Failure(kind, sentence(kind)) {}

// The bytes are made from m_description, not from the parameter, which has been moved from by
// then; this relies on m_description being declared before m_utf8. They are stored because what()
// returns a pointer into them.
DesktopCodex::Failure::Failure(std::optional<Kind> kind, QString description)
    : m_kind(kind), m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}

// Carries no kind, so a handler that looks for a particular kind will not mistake it for one of
// the fixed sentences.
DesktopCodex::Failure DesktopCodex::Failure::passedOn(QString description) {
    return Failure(std::nullopt, std::move(description));
}

QString DesktopCodex::Failure::sentence(Kind kind) {
    switch (kind) {
    case notInstalled:
        return QStringLiteral("找不到官方 Codex 桌面应用。");
    case signature:
        return QStringLiteral("无法验证官方 Codex 桌面应用的签名。");
    case invalidModel:
        return QStringLiteral("无法导入该模型。");
    case cannotOpen:
        return QStringLiteral("无法打开 Codex 桌面应用。");
    case configPath:
        return QStringLiteral("无法确认 Codex 配置文件路径。");
    case providerConflict:
        return QStringLiteral(
            "已存在同名的 Codex 提供商。请保留原有配置，改用独立的 Codex CLI 配置。");
    case configChanged:
        return QStringLiteral("导入期间 Codex 配置发生变化。请重新操作。");
    case configRejected:
        return QStringLiteral(
            "Codex 无法应用这项配置。请检查桌面端的现有设置，或改用独立的 Codex CLI "
            "配置。");
    case unsafeMerge:
        return QStringLiteral("现有 Codex 配置无法安全合并。请改用独立的 Codex CLI 配置。");
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind lacks a sentence.
    return QString();
}

DesktopCodex::Settings DesktopCodex::Settings::standard() {
    Settings settings;
    settings.candidates = BuildConfig::desktopBundles();
    settings.teamId = BuildConfig::text(BuildSettings::desktopTeamId);
    const CodeSignature signature;
    // The lambda holds its own copy of the signature checker, as the settings outlive this
    // function.
    settings.verifier = [signature](const QString& path, const QString& requirement) {
        return signature.verify(path, requirement);
    };
    settings.gatewayApiBase = BuildConfig::gatewayApiBase();
    settings.keyringService = BuildConfig::keyringService();
    settings.environment = QProcessEnvironment::systemEnvironment();
    settings.home = QDir::homePath();
    settings.temporaryFolder = QDir::tempPath();
    return settings;
}

DesktopCodex::DesktopCodex() : DesktopCodex(Settings::standard()) {}

DesktopCodex::DesktopCodex(Settings settings) : m_settings(std::move(settings)) {}

std::optional<DesktopBundle> DesktopCodex::installation() const {
    return DesktopBundle::first(m_settings.candidates);
}

QString DesktopCodex::requirement(const QString& identifier) const {
    return CodeSignature::vendorRequirement(m_settings.teamId, identifier);
}

void DesktopCodex::verify(const DesktopBundle& bundle) const {
    // The application first: its embedded CLI is not looked at when the application fails.
    const std::optional<QString> program = bundle.mainExecutable();
    // A missing verifier counts as a failed check; calling an empty std::function would throw
    // bad_function_call instead. The second check below relies on this test.
    if (!program || !m_settings.verifier ||
        !m_settings.verifier(*program, requirement(DesktopBundle::identifier)))
        throw Failure(Failure::signature);
    if (!m_settings.verifier(bundle.executable, requirement(QStringLiteral("codex"))))
        throw Failure(Failure::signature);
}

namespace {

// `path` with every symbolic link in it resolved, also when its last parts do not exist yet: the
// deepest existing folder is resolved and the rest appended.
QString resolvedPath(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    if (info.exists())
        return info.canonicalFilePath();
    const QString parent = info.path();
    // The root is its own parent, so this ends the recursion even when nothing on the way up
    // exists.
    if (parent == clean)
        return clean;
    // If /home/u links to /data/u and has no .codex, "/home/u/.codex" becomes "/data/u/.codex".
    return QDir(resolvedPath(parent)).filePath(info.fileName());
}

} // namespace

QString DesktopCodex::configurationHome() const {
    const QString configured = m_settings.environment.value(QStringLiteral("CODEX_HOME"));
    // An empty CODEX_HOME is treated like an unset one and falls back to the home folder.
    if (!configured.isEmpty()) {
        if (!configured.startsWith(QLatin1Char('/')))
            throw Failure(Failure::configPath);
        return resolvedPath(configured);
    }
    return resolvedPath(QDir(m_settings.home).filePath(QStringLiteral(".codex")));
}

QString DesktopCodex::canonicalDirectory(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    // With a null buffer realpath allocates the result, which must be released with free() once it
    // has been decoded. It fails when any part of the path does not exist, unlike resolvedPath.
    char* resolved = ::realpath(encoded.constData(), nullptr);
    if (!resolved)
        throw Failure(Failure::configPath);
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    // realpath also resolves plain files, so the folder test is needed separately.
    if (!QFileInfo(result).isDir())
        throw Failure(Failure::configPath);
    return result;
}

void DesktopCodex::open() const {
    const std::optional<DesktopBundle> bundle = installation();
    if (!bundle)
        throw Failure(Failure::notInstalled);
    // The application's own program, started directly: no handler chosen by file type or URL
    // scheme stands between the user and what runs.
    const std::optional<QString> program = bundle->mainExecutable();
    // The program starts without arguments in the user's home folder, not in this process's
    // working directory. A true result means only that it was started.
    if (!program || !QFileInfo(*program).isExecutable() ||
        !QProcess::startDetached(*program, {}, m_settings.home))
        throw Failure(Failure::cannotOpen);
}
