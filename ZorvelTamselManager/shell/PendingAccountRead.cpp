#include "PendingAccountRead.h"

#include <QCoro/QCoroSignal>

void PendingAccountRead::finish(ManagerResult<ManagerAccount> result) {
    if (m_result)
        return;
    m_result = std::move(result);
    emit finished();
}

QCoro::Task<ManagerResult<ManagerAccount>> PendingAccountRead::result() {
    if (!m_result)
        co_await qCoro(this, &PendingAccountRead::finished);
    // A copy for each waiter: QCoro moves from an lvalue handed to `co_return`.
    co_return ManagerResult<ManagerAccount>(*m_result);
}
