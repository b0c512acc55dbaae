#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The kind of application a window task works on: any running application ("电脑") or a web
// browser ("浏览器"). The raw value is also the kind's visible name.
class AppTool {
public:
    enum class Kind { computer, browser };

    AppTool(Kind kind = Kind::computer) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString rawValue() const;
    // The order in which the kinds are offered.
    static QList<AppTool> allCases();

    bool operator==(const AppTool&) const = default;

private:
    Kind m_kind;
};

Q_DECLARE_METATYPE(AppTool)
