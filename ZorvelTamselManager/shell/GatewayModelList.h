#pragma once

#include "CredentialServices.h"

#include <QByteArray>
#include <QUrl>

// The gateway's model list for one key: a GET of "models" under the API base. Only a direct,
// complete answer counts: a redirect is never followed, the answer must come from the URL asked,
// with status 200 and a body of at most `maximumBody` bytes, counted while it arrives.
class GatewayModelList : public ModelListClient {
public:
    static constexpr qsizetype maximumBody = 300000;
    static constexpr int timeoutMs = 12000;
    // What a body that is not a model list reports, as a decoder would.
    static inline const QString unreadable = QStringLiteral("未能读取数据，因为它的格式不正确。");

    // `url` defaults to the build's API base with "models" appended.
    explicit GatewayModelList(QUrl url = QUrl());

    QUrl url() const { return m_url; }
    QCoro::Task<ManagerResult<QSet<QString>>> availableModels(QString token) override;

    // {"data": [{"id": text}, …]}: both keys required, other keys ignored.
    static ManagerResult<QSet<QString>> decode(const QByteArray& body);

private:
    QUrl m_url;
};
