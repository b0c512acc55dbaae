#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The pinned Codex CLI of the peer tests (tests/peers/codex, installed by scripts/install-deps)
// and a profile that points it at a fake gateway.

// The CLI's native executable; empty when it is not installed.
QString codexBinary();

struct CodexTestProfile {
    QString baseUrl; // the provider's API base, e.g. GatewayPeer::apiBase()
    QString key;     // what the authentication command prints
    QString model = QStringLiteral("gpt-6-sol");
    bool noRetries = true; // request_max_retries and stream_max_retries at 0
    QStringList extraToml; // more top-level lines, written before the tables
};

// Writes "config.toml" (and the key file its authentication command reads, mode 0600) into
// `codexHome`. The profile turns the CLI's analytics and plugin listing off, so it contacts
// nothing but the gateway. The provider is "zorvel_tamsel".
bool writeCodexTestProfile(const QString& codexHome, const CodexTestProfile& profile,
                           QString* error = nullptr);

// The environment of a test run: HOME, CODEX_HOME, PATH, LANG, TMPDIR (kept off /tmp, or the
// CLI warns on every run) and CODEX_CA_CERTIFICATE, the gateway's authority.
QProcessEnvironment codexTestEnvironment(const QString& home, const QString& codexHome,
                                         const QString& caPath);

// One finished run of the CLI.
struct CodexRun {
    int exitCode = -1;
    bool finished = false; // false when it did not end in time (it was killed)
    QByteArray out;
    QByteArray err;
    QList<QJsonObject> events() const; // standard output's JSON lines that parse as objects
};

// Runs the CLI with `arguments` in `folder` with standard input closed at once.
CodexRun runCodex(const QStringList& arguments, const QString& folder,
                  const QProcessEnvironment& environment, int timeoutMs = 60000);
