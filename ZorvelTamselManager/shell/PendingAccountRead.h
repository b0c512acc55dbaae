#pragma once

#include "ManagerAccount.h"
#include "ManagerFailure.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

// One portal read of the account in flight, which several waiters may await: the read that
// applies its result, and account checks that join it instead of starting a read of their own.
// Waiters hold it by shared pointer so it outlives the model's reference to it.
class PendingAccountRead : public QObject {
    Q_OBJECT

public:
    // Records the read's outcome and wakes every waiter; later calls change nothing.
    void finish(ManagerResult<ManagerAccount> result);
    // The outcome, once the read has finished.
    QCoro::Task<ManagerResult<ManagerAccount>> result();

signals:
    void finished();

private:
    std::optional<ManagerResult<ManagerAccount>> m_result;
};
