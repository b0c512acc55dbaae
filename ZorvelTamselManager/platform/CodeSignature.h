#pragma once

#include <QString>
#include <QStringList>

// Whether a program file may be trusted to run. The platform keeps no signatures in its
// executables, so without a verifier the check is that the file is an ELF executable for this
// machine's architecture (what integrity there is comes from the pinned digest of the download
// that carried it). A build may name a verifier command that replaces the format check.
class CodeSignature {
public:
    // The verifier program and its leading arguments; empty for the format check.
    explicit CodeSignature(QStringList verifier = standardVerifier(), int timeLimitMs = 30'000);

    // The verifier named when the application was built.
    static QStringList standardVerifier();

    // The requirement that a program is signed by the vendor with `teamId` as `identifier`.
    static QString vendorRequirement(const QString& teamId, const QString& identifier);

    // True when the file at `path` passes. A verifier is run with the path and the requirement
    // text as its last two arguments and passes with exit status 0 within the time limit; an
    // empty requirement asks only for a valid signature. Never throws.
    bool verify(const QString& path, const QString& requirementText) const;

    // A regular file whose header names an ELF executable or position-independent executable
    // for the architecture this application was built for.
    static bool isNativeExecutable(const QString& path);

private:
    bool runVerifier(const QString& path, const QString& requirementText) const;

    QStringList m_verifier;
    int m_timeLimitMs;
};
