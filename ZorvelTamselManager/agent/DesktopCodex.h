#pragma once

#include "DesktopBundle.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// The Codex desktop application: proving that it and its embedded CLI come from the vendor,
// opening it, and importing the gateway provider into its own configuration through that CLI's
// configuration server. A value: every operation looks the application up again in the same
// candidate list, nothing is kept between calls. Failures are thrown as DesktopCodex::Failure.
class DesktopCodex {
public:
    // Every failure of the desktop application's operations. Its description is the sentence the
    // user sees: one of the nine fixed sentences, or the system's or the JSON reader's own
    // description, passed on unchanged.
    class Failure : public std::exception {
    public:
        enum Kind {
            notInstalled,
            signature,
            invalidModel,
            cannotOpen,
            configPath,
            providerConflict,
            configChanged,
            configRejected,
            unsafeMerge,
        };

        Failure(Kind kind);
        static Failure passedOn(QString description);

        std::optional<Kind> kind() const { return m_kind; }
        const QString& description() const { return m_description; }
        const char* what() const noexcept override { return m_utf8.constData(); }
        bool operator==(const Failure& other) const {
            return m_kind == other.m_kind && m_description == other.m_description;
        }

        static QString sentence(Kind kind);

    private:
        Failure(std::optional<Kind> kind, QString description);

        std::optional<Kind> m_kind;
        QString m_description;
        QByteArray m_utf8;
    };

    // Whether a program file passes the given code requirement.
    using Verifier = std::function<bool(const QString& path, const QString& requirement)>;

    // What the operations look at. standard() is the running application's; tests aim them at
    // temporary bundles, folders and verifiers.
    struct Settings {
        QStringList candidates;          // application folders, in search order
        QString teamId;                  // the vendor's signing team in the code requirements
        Verifier verifier;               // the platform's signature check
        QString gatewayApiBase;          // the provider's "base_url"
        QString keyringService;          // the keyring item the provider reads its key from
        QProcessEnvironment environment; // the application's own, handed to the server
        QString home;                    // the user's home folder
        QString temporaryFolder;         // where the rehearsal folder is made
        std::chrono::milliseconds requestTimeLimit{12'000}; // per configuration-server request

        static Settings standard();
    };

    // Edits name this provider key, as the private agent profile does.
    static inline const QString providerKey = QStringLiteral("zorvel_tamsel");
    static inline const QString providerName = QStringLiteral("Zorvel Tamsel");
    static inline const QString rehearsalPrefix = QStringLiteral("zorvel-desktop-");
    // The largest "config.toml" the import reads.
    static constexpr qint64 configurationLimit = 1'000'000;

    DesktopCodex();
    explicit DesktopCodex(Settings settings);

    const Settings& settings() const { return m_settings; }

    // The first candidate that passes the bundle check, in order.
    std::optional<DesktopBundle> installation() const;
    // Checks the application's own program against the bundle requirement, then its embedded CLI
    // against the CLI requirement; throws `signature` at the first that fails.
    void verify(const DesktopBundle& bundle) const;
    // The requirement that the vendor signed a program as `identifier`.
    QString requirement(const QString& identifier) const;
    // The desktop application's configuration folder: "CODEX_HOME" when it is set and absolute,
    // else ".codex" in the home folder, symbolic links resolved; it need not exist. A relative
    // "CODEX_HOME" throws `configPath`.
    QString configurationHome() const;
    // The existing folder `path` as a canonical absolute path; throws `configPath` when it cannot
    // be resolved.
    static QString canonicalDirectory(const QString& path);
    // Starts the application's own program, detached. No signature check.
    void open() const;

    // Imports the gateway provider and `model` into the application's configuration, entirely
    // away from the calling thread (DesktopImport.cpp). Returns once the configuration is
    // written, or when nothing needed writing.
    QCoro::Task<void> configure(QString model) const;
    // The same, blocking the calling thread.
    void configureNow(const QString& model) const;
    // The merge core for a verified application and the requested configuration folder.
    void configure(const QString& model, const DesktopBundle& bundle,
                   const QString& requestedHome) const;

    // "gpt-" and 1 to 48 lower-case letters, digits, "." or "-".
    static bool acceptsModel(const QString& model);
    // The provider entry the import writes.
    QJsonObject providerEntry() const;
    // Whether an existing entry under the provider key may stay as it is.
    bool providerMatches(const QJsonValue& existing) const;
    // The edits that bring `config` to the provider and `model`, in order; none when it has both.
    // Throws `providerConflict` for an entry of another shape under the provider key.
    QJsonArray edits(const QJsonObject& config, const QString& model) const;
    // The bytes of a "config.toml", or none when there is no such file. Only a regular file of at
    // most `configurationLimit` bytes is read; a link, a folder or a larger file throws
    // `configPath`.
    static std::optional<QByteArray> snapshot(const QString& path);

private:
    Settings m_settings;
};
