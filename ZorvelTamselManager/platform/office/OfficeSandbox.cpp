#include "OfficeSandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// The system's read-only folders. A path-named socket is reachable through any folder the
// sandbox shows, whatever its network says, so nothing is shown that holds one: the user's home
// and /run hold the session bus, the keyring and gpg-agent, /var the name service's socket.
QStringList system() {
    return {QStringLiteral("--ro-bind"),
            QStringLiteral("/usr"),
            QStringLiteral("/usr"),
            QStringLiteral("--symlink"),
            QStringLiteral("usr/bin"),
            QStringLiteral("/bin"),
            QStringLiteral("--symlink"),
            QStringLiteral("usr/lib"),
            QStringLiteral("/lib"),
            QStringLiteral("--symlink"),
            QStringLiteral("usr/lib64"),
            QStringLiteral("/lib64"),
            QStringLiteral("--symlink"),
            QStringLiteral("usr/sbin"),
            QStringLiteral("/sbin"),
            QStringLiteral("--ro-bind"),
            QStringLiteral("/etc"),
            QStringLiteral("/etc"),
            QStringLiteral("--ro-bind-try"),
            QStringLiteral("/var/cache/fontconfig"),
            QStringLiteral("/var/cache/fontconfig")};
}

QStringList devices() {
    return {QStringLiteral("--dev"), QStringLiteral("/dev"),    QStringLiteral("--proc"),
            QStringLiteral("/proc"), QStringLiteral("--tmpfs"), QStringLiteral("/tmp")};
}

// Every namespace of its own: when bubblewrap is killed, so is everything inside, even a process
// that left the group; it holds no capability and cannot reach the terminal.
QStringList isolation() {
    return {QStringLiteral("--unshare-all"), QStringLiteral("--new-session"),
            QStringLiteral("--die-with-parent"), QStringLiteral("--cap-drop"),
            QStringLiteral("ALL")};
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

bool within(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

namespace OfficeSandbox {

std::optional<OfficeProgram> locate(const QString& program) {
    const QFileInfo file(program);
    const QString path = file.canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    OfficeProgram located{path, {}};
    if (within(path, QStringLiteral("/usr")))
        return located;
    QString folder = QFileInfo(path).path();
    if (QFileInfo(folder).fileName() == QStringLiteral("program"))
        folder = QFileInfo(folder).path();
    // Showing a folder that holds the user's home would show the home.
    const QString home = QDir(QDir::homePath()).canonicalPath();
    if (folder == QStringLiteral("/") || (!home.isEmpty() && within(home, folder)))
        return std::nullopt;
    located.folder = folder;
    return located;
}

OfficeCommand conversion(const QString& bubblewrap, const OfficeProgram& office,
                         const QString& folder, const QString& profile, const QString& copy,
                         OfficeFormat::Family family, int pages) {
    OfficeCommand command;
    command.program = bubblewrap;
    command.arguments = system();
    if (!office.folder.isEmpty())
        command.arguments << QStringLiteral("--ro-bind") << office.folder << office.folder;
    command.arguments << devices();
    command.arguments << QStringLiteral("--bind") << folder << folder << QStringLiteral("--bind")
                      << profile << profile << QStringLiteral("--setenv")
                      << QStringLiteral("TMPDIR") << folder << QStringLiteral("--chdir") << folder;
    command.arguments << isolation() << QStringLiteral("--") << office.path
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
    command.arguments = system() + devices() + isolation();
    command.arguments << QStringLiteral("--") << QStringLiteral("/bin/true");
    command.environment = environment(QStringLiteral("/"));
    return command;
}

} // namespace OfficeSandbox
