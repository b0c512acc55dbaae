#pragma once

#include "OfficeFormat.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The command lines of a preview's LibreOffice run inside a bubblewrap sandbox: the whole system
// read-only, a fresh /tmp, no network and a process namespace of its own, with only the run's
// private folder and the LibreOffice profile writable. The document's name never reaches the
// command line: LibreOffice is given the plain-named copy.
struct OfficeCommand {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

namespace OfficeSandbox {

// LibreOffice (`office`) converting `copy`, which lies in the private `folder`, to PDF there:
// its first `pages` pages through the export filter of `family`, with the profile `profile`.
OfficeCommand conversion(const QString& bubblewrap, const QString& office, const QString& folder,
                         const QString& profile, const QString& copy, OfficeFormat::Family family,
                         int pages);

// A sandbox like the conversion's, running /bin/true: whether bubblewrap can start one here (a
// container without user namespaces cannot).
OfficeCommand probe(const QString& bubblewrap);

} // namespace OfficeSandbox
