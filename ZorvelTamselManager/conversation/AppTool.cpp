#include "AppTool.h"

QString AppTool::rawValue() const {
    switch (m_kind) {
    case Kind::computer:
        return QStringLiteral("电脑");
    case Kind::browser:
        return QStringLiteral("浏览器");
    }
    return {};
}

std::optional<AppTool> AppTool::fromRawValue(const QString& raw) {
    for (const AppTool tool : allCases()) {
        if (tool.rawValue() == raw)
            return tool;
    }
    return std::nullopt;
}

QList<AppTool> AppTool::allCases() {
    return {AppTool(Kind::computer), AppTool(Kind::browser)};
}
