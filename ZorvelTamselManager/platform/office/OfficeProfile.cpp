#include "OfficeProfile.h"

#include "PrivateFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
        text += QByteArray("<item oor:path=\"") + setting.path + "\"><prop oor:name=\"" +
                setting.name + "\" oor:op=\"fuse\"><value>" + setting.value +
                "</value></prop></item>\n";
    }
    text += "</oor:items>\n";
    return text;
}

bool prepare(const QString& folder) {
    // LibreOffice rewrites the file when it ends, keeping these values among its own: once the
    // file is there, it is left to it.
    const QString file = settingsFile(folder);
    if (QFileInfo(file).isFile())
        return true;
    if (makePrivateFolder(folder + QStringLiteral("/user")))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = settings();
    if (out.write(text) != text.size() || !out.commit())
        return false;
    return QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace OfficeProfile
