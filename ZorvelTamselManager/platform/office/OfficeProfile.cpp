/*
 * Makes a fresh LibreOffice profile that restricts macros, plug-ins, Java and link updates from
 * the program's first start. settingsTable is the one list of values, settings() renders it as
 * registry XML, and prepare() creates the folders and writes that text where LibreOffice looks for
 * it.
 */
#include "OfficeProfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Setting {
    const char* path;
    const char* name;
    const char* value;
};

// Writer reads an update mode of 0 as "never" and 2 as "always", although its schema's text says
// the reverse; Calc's 1 is "never".
// clang-format off
constexpr Setting settingsTable[] = {
    {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3"},
    {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true"},
    {"/org.openoffice.Office.Common/Security/Scripting", "OfficeBasic", "0"},
    {"/org.openoffice.Office.Common/Security/Scripting", "ExecutePlugins", "false"},
    {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
    {"/org.openoffice.Office.Calc/Content/Update", "Link", "1"},
    {"/org.openoffice.Office.Writer/Content/Update", "Link", "0"},
    {"/org.openoffice.Office.Calc/Formula/Load", "OOXMLRecalcMode", "1"},
    {"/org.openoffice.Office.Calc/Formula/Load", "ODFRecalcMode", "1"},
    {"/org.openoffice.Office.Calc/Filter/Import/VBA", "Load", "false"},
    {"/org.openoffice.Office.Calc/Filter/Import/VBA", "Executable", "false"},
    {"/org.openoffice.Office.Writer/Filter/Import/VBA", "Load", "false"},
    {"/org.openoffice.Office.Writer/Filter/Import/VBA", "Executable", "false"},
    {"/org.openoffice.Office.Impress/Filter/Import/VBA", "Load", "false"},
    {"/org.openoffice.Office.Java/VirtualMachine", "Enable", "false"},
};
// clang-format on

QString settingsFile(const QString& folder) {
    // LibreOffice fixes both the "user" folder and this file name; under another name the settings
    // would be ignored without an error.
    return folder + QStringLiteral("/user/registrymodifications.xcu");
}

} // namespace

namespace OfficeProfile {

QByteArray settings() {
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    for (const Setting& setting : settingsTable) {
        // The strings go in unescaped, so a table entry must not contain quotes, ampersands or
        // angle brackets. The first row becomes an item for the Scripting path with property
        // MacroSecurityLevel and value 3.
        text += QByteArray("<item oor:path=\"") + setting.path + "\"><prop oor:name=\"" +
                setting.name + "\" oor:op=\"fuse\"><value>" + setting.value +
                "</value></prop></item>\n";
    }
    text += "</oor:items>\n";
    return text;
}

// False leaves whatever was already made in place, for the caller to remove.
bool prepare(const QString& folder) {
    const QByteArray user = QFile::encodeName(folder + QStringLiteral("/user"));
    // mkdir fails on an existing folder, so the parent must exist and `folder` must not; a second
    // call for the same folder returns false.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 ||
        ::mkdir(user.constData(), 0700) != 0)
        return false;
    // A new file in a new folder: nothing can be in its place, and nothing is followed.
    const int fd = ::open(QFile::encodeName(settingsFile(folder)).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray text = settings();
    // A short write counts as failure, since LibreOffice must not start with part of the settings.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    // close() stands first so that the descriptor is released even after a failed write, and its
    // own error counts too.
    return ::close(fd) == 0 && written;
}

} // namespace OfficeProfile
