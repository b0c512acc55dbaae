/*
 * Maps each tool kind to its visible name and lists the kinds on offer.
 */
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

QList<AppTool> AppTool::allCases() {
    return {AppTool(Kind::computer), AppTool(Kind::browser)};
}
