/*
 * Maps each error kind to its fixed user-facing sentence.
 */
#include "ManagerError.h"

QString ManagerError::message() const {
    switch (m_kind) {
    case signIn:
        return QStringLiteral("请先登录 Zorvel Tamsel 账号。");
    case site:
        return QStringLiteral("暂时无法连接 Zorvel Tamsel。请刷新账号后再试。");
    case credential:
        return QStringLiteral("无法准备此账号的 Codex 访问令牌。");
    case accountChanged:
        return QStringLiteral("Zorvel Tamsel 账号已切换，请重新导入模型。");
    case modelUnavailable:
        return QStringLiteral("此账号的访问令牌暂时没有该模型的权限。");
    }
    // Reached only by a value outside the enum, since every enumerator returns above.
    return {};
}
