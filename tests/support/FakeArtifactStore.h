#pragma once

#include "ArtifactStore.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

// An artifact store whose operations wait until the test answers them. Every call is recorded in
// the order made; a waiting call is answered (or failed) by the test, and the code that awaited
// it continues inside that answer, so a test sees the state right after each step. A responder,
// when set, may answer a call at once instead.
class FakeArtifactStore : public ArtifactStore {
public:
    enum class Operation { scan, versionURL, readWorkbook, updateWorkbook, compareWorkbooks };

    struct Call {
        Operation operation = Operation::scan;
        ArtifactWorkspace workspace;
        std::optional<QString> reason; // scan
        std::stop_token stop;          // scan
        ArtifactLibrary::Version version;
        QString path;
        WorkbookEngine::Request request;
        QString expected;
        QUrl before; // compareWorkbooks
        QUrl after;
    };

    // What an operation hands back: the alternative that matches the call's operation.
    using Answer = std::variant<ArtifactLibrary::Inventory, QUrl, ArtifactLibrary::WorkbookRead,
                                WorkbookEngine::Result>;
    // Fails the call with WorkbookEngine::Failure carrying this text.
    struct Failure {
        QString message;
    };
    using Outcome = std::variant<Answer, Failure>;

    // Answers a call at once when it returns an outcome; nullopt leaves it waiting.
    std::function<std::optional<Outcome>(const Call&)> responder;

    FakeArtifactStore();
    ~FakeArtifactStore() override;
    FakeArtifactStore(const FakeArtifactStore&) = delete;
    FakeArtifactStore& operator=(const FakeArtifactStore&) = delete;

    // Every call made, oldest first.
    const QList<Call>& calls() const { return m_calls; }
    int count(Operation operation) const;
    // The calls still waiting, oldest first.
    int waiting() const;
    int waiting(Operation operation) const;
    const Call& waitingCall(Operation operation, int index = 0) const;

    // Answer or fail the `index`th waiting call of an operation; false when there is none.
    bool answer(Operation operation, Answer value, int index = 0);
    bool fail(Operation operation, const QString& message, int index = 0);
    // The oldest waiting scan.
    bool answerScan(ArtifactLibrary::Inventory inventory) {
        return answer(Operation::scan, std::move(inventory));
    }

    QCoro::Task<ArtifactLibrary::Inventory> scan(ArtifactWorkspace workspace,
                                                 std::optional<QString> reason,
                                                 std::stop_token stop = {}) override;
    QCoro::Task<QUrl> versionURL(ArtifactLibrary::Version version, QString path,
                                 ArtifactWorkspace workspace) override;
    QCoro::Task<ArtifactLibrary::WorkbookRead>
    readWorkbook(QString path, ArtifactWorkspace workspace,
                 WorkbookEngine::Request request) override;
    QCoro::Task<WorkbookEngine::Result> compareWorkbooks(QUrl before, QUrl after) override;

    // Version file URLs of the form "file:///versions/<digest>" for every versionURL call,
    // answered at once; other operations still wait.
    void answerVersionURLsAtOnce();

protected:
    // Recorded as an updateWorkbook call; the base tells its listeners once it is answered.
    QCoro::Task<WorkbookEngine::Result> writeWorkbook(QString path, ArtifactWorkspace workspace,
                                                      WorkbookEngine::Request request,
                                                      QString expected) override;

private:
    struct Slot {
        std::optional<Outcome> outcome;
        std::coroutine_handle<> waiter;
    };
    struct Waiting {
        Call call;
        std::shared_ptr<Slot> slot;
    };
    // Holds a plain pointer: the caller's frame keeps the slot, and g++ 12 may destroy a
    // temporary awaitable twice.
    struct Gate {
        Slot* slot;
        bool await_ready() const noexcept { return slot->outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { slot->waiter = handle; }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<Slot> enter(Call call);
    int position(Operation operation, int index) const;
    bool settle(Operation operation, Outcome outcome, int index);
    template <typename T> static T take(const Slot& slot);

    QList<Call> m_calls;
    QList<Waiting> m_waiting;
};
