#pragma once

#include "OfficeFormat.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The command lines of a preview's LibreOffice run inside a bubblewrap sandbox that shows it the
// system's read-only folders and nothing of the user's: no home, no /run (where the session bus,
// the keyring and gpg-agent listen), no /var, no network and namespaces of its own, with only the
// run's private folder and its profile writable. The document's name never reaches the command
// line: LibreOffice is given the plain-named copy.
struct OfficeCommand {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

// LibreOffice as the sandbox runs it: the program with every link resolved, and the folder of
// its installation that must be shown read-only beside the system's (empty when it lies in /usr).
struct OfficeProgram {
    QString path;
    QString folder;
};

namespace OfficeSandbox {

// Where `program` really lies, and the folder it needs shown: a program in a folder named
// "program" (LibreOffice's own layout, as under /opt/libreoffice7.6) needs the installation
// above it, any other its own folder. None when the program does not exist, or when its folder
// would show the whole system or the user's home.
std::optional<OfficeProgram> locate(const QString& program);

// LibreOffice (`office`) converting `copy`, which lies in the private `folder`, to PDF there:
// its first `pages` pages through the export filter of `family`, with the profile `profile`.
OfficeCommand conversion(const QString& bubblewrap, const OfficeProgram& office,
                         const QString& folder, const QString& profile, const QString& copy,
                         OfficeFormat::Family family, int pages);

// A sandbox like the conversion's, running /bin/true: whether bubblewrap can start one here (a
// container without user namespaces cannot).
OfficeCommand probe(const QString& bubblewrap);

} // namespace OfficeSandbox
