#include "OfficeSandbox.h"

#include <QUrl>

namespace {

QStringList sandbox() {
    return {QStringLiteral("--ro-bind"), QStringLiteral("/"),       QStringLiteral("/"),
            QStringLiteral("--dev"),     QStringLiteral("/dev"),    QStringLiteral("--proc"),
            QStringLiteral("/proc"),     QStringLiteral("--tmpfs"), QStringLiteral("/tmp")};
}

// Every process of the run lives in the sandbox's process namespace: when bubblewrap is killed,
// so is everything inside, even a process that left the group.
QStringList isolation() {
    return {QStringLiteral("--unshare-net"), QStringLiteral("--unshare-pid"),
            QStringLiteral("--die-with-parent")};
}

// A bare environment: nothing of the application's (its bus, display or keys) reaches the run.
QProcessEnvironment environment(const QString& home) {
    QProcessEnvironment made;
    made.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    made.insert(QStringLiteral("HOME"), home);
    const QString language = qEnvironmentVariable("LANG");
    made.insert(QStringLiteral("LANG"), language.isEmpty() ? QStringLiteral("C.UTF-8") : language);
    return made;
}

} // namespace

namespace OfficeSandbox {

OfficeCommand conversion(const QString& bubblewrap, const QString& office, const QString& folder,
                         const QString& profile, const QString& copy, OfficeFormat::Family family,
                         int pages) {
    OfficeCommand command;
    command.program = bubblewrap;
    command.arguments = sandbox();
    command.arguments << QStringLiteral("--bind") << folder << folder << QStringLiteral("--bind")
                      << profile << profile << QStringLiteral("--setenv")
                      << QStringLiteral("TMPDIR") << folder << QStringLiteral("--chdir") << folder;
    command.arguments << isolation() << QStringLiteral("--") << office
                      << QStringLiteral("--headless") << QStringLiteral("--norestore")
                      << QStringLiteral("--nolockcheck")
                      << QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded)
                      << QStringLiteral("--convert-to") << OfficeFormat::pdfFilter(family, pages)
                      << QStringLiteral("--outdir") << folder << copy;
    command.environment = environment(folder);
    return command;
}

OfficeCommand probe(const QString& bubblewrap) {
    OfficeCommand command;
    command.program = bubblewrap;
    command.arguments = sandbox() + isolation();
    command.arguments << QStringLiteral("--") << QStringLiteral("/bin/true");
    command.environment = environment(QStringLiteral("/"));
    return command;
}

} // namespace OfficeSandbox
