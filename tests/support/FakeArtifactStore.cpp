/*
 * Stands in for the artifact store with coroutines that pause until a test decides their result.
 * Each operation packs its arguments into a Call, hands it to enter() and awaits a Gate on the
 * returned Slot; take() then turns the stored outcome into a return value or an exception. The
 * Slot is shared between the coroutine's frame and the waiting list, which is how settle() finds
 * the coroutine to resume. There is no locking, so the test and the code under test are expected
 * to use the store from one thread.
 */
#include "FakeArtifactStore.h"

#include <gtest/gtest.h>

FakeArtifactStore::FakeArtifactStore() = default;

// Calls still waiting stay suspended: resuming them now would run their callers into a store
// that is going away.
FakeArtifactStore::~FakeArtifactStore() = default;

// Includes calls already answered, because m_calls is only ever appended to; waiting() is the one
// that goes down.
int FakeArtifactStore::count(Operation operation) const {
    return int(std::count_if(m_calls.begin(), m_calls.end(),
                             [&](const Call& call) { return call.operation == operation; }));
}

int FakeArtifactStore::waiting() const {
    return int(m_waiting.size());
}

int FakeArtifactStore::waiting(Operation operation) const {
    return int(std::count_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting& entry) {
        return entry.call.operation == operation;
    }));
}

// The index counts only calls of the given operation, while the result is a place in the whole
// list. With scan, versionURL, scan waiting, index 1 of scan gives 2. It returns -1 when there are
// too few, and also for a negative index.
int FakeArtifactStore::position(Operation operation, int index) const {
    for (int i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting[i].call.operation != operation)
            continue;
        if (index-- == 0)
            return i;
    }
    return -1;
}

const FakeArtifactStore::Call& FakeArtifactStore::waitingCall(Operation operation,
                                                              int index) const {
    // The reference points into m_waiting, so it holds only until that list changes; copy what is
    // needed before answering a call.
    const int at = position(operation, index);
    if (at < 0)
        throw std::out_of_range("no such waiting call");
    return m_waiting[at].call;
}

bool FakeArtifactStore::answer(Operation operation, Answer value, int index) {
    // Whether the value's type suits the operation is not checked here but in take(), once the
    // waiting coroutine continues.
    return settle(operation, Outcome(std::move(value)), index);
}

bool FakeArtifactStore::fail(Operation operation, const QString& message, int index) {
    return settle(operation, Outcome(Failure{message}), index);
}

// The remaining calls move up when one is settled: after index 0 is answered, the former index 1
// is the new index 0. By the time this returns true, the resumed code has run to its next
// suspension or its end.
bool FakeArtifactStore::settle(Operation operation, Outcome outcome, int index) {
    const int at = position(operation, index);
    if (at < 0)
        return false;
    // Out of the list before the caller continues: it may well ask the store again.
    std::shared_ptr<Slot> slot = m_waiting.takeAt(at).slot;
    // The outcome must be in place before the resume, since the coroutine reads it in take()
    // straight away. Clearing the waiter in the exchange ensures that the same handle is not
    // resumed twice.
    slot->outcome = std::move(outcome);
    if (std::coroutine_handle<> waiter = std::exchange(slot->waiter, {}))
        waiter.resume();
    return true;
}

std::shared_ptr<FakeArtifactStore::Slot> FakeArtifactStore::enter(Call call) {
    // Logged before the responder is asked, so calls it answers at once still appear in calls()
    // and count().
    m_calls.append(call);
    auto slot = std::make_shared<Slot>();
    if (responder)
        slot->outcome = responder(call);
    // With an outcome already present the Gate is ready and the coroutine does not suspend, so the
    // call must not enter the waiting list, where a test could settle it a second time.
    if (!slot->outcome)
        m_waiting.append({std::move(call), slot});
    return slot;
}

// Requires a filled outcome, which the Gate guarantees by letting the coroutine pass only once
// there is one.
template <typename T> T FakeArtifactStore::take(const Slot& slot) {
    if (const auto* failure = std::get_if<Failure>(&*slot.outcome))
        throw WorkbookEngine::Failure(failure->message);
    const auto* value = std::get_if<T>(&std::get<Answer>(*slot.outcome));
    if (!value) {
        // Marks the test as failed, then throws because the coroutine has no value of type T to
        // return. Answering a scan with a QUrl lands here. Update and compare share one result
        // type, so mixing up those two is not noticed.
        ADD_FAILURE() << "the test answered a store call with a value of another operation";
        throw WorkbookEngine::Failure(QStringLiteral("测试给出的答复类型不对。"));
    }
    return *value;
}

QCoro::Task<ArtifactLibrary::Inventory> FakeArtifactStore::scan(ArtifactWorkspace workspace,
                                                                std::optional<QString> reason,
                                                                std::stop_token stop) {
    // A QCoro task starts running when it is called, so the call is recorded before the caller
    // awaits it. The stop token is merely stored: requesting a stop does not end the wait, and the
    // test still has to settle the call.
    Call call;
    call.operation = Operation::scan;
    call.workspace = std::move(workspace);
    call.reason = std::move(reason);
    call.stop = std::move(stop);
    std::shared_ptr<Slot> slot = enter(std::move(call));
    co_await Gate{slot.get()};
    co_return take<ArtifactLibrary::Inventory>(*slot);
}

QCoro::Task<QUrl> FakeArtifactStore::versionURL(ArtifactLibrary::Version version, QString path,
                                                ArtifactWorkspace workspace) {
    Call call;
    call.operation = Operation::versionURL;
    call.version = std::move(version);
    call.path = std::move(path);
    call.workspace = std::move(workspace);
    // The local shared pointer keeps the Slot alive across the suspension, as the Gate holds only
    // a plain pointer to it.
    std::shared_ptr<Slot> slot = enter(std::move(call));
    co_await Gate{slot.get()};
    co_return take<QUrl>(*slot);
}

QCoro::Task<ArtifactLibrary::WorkbookRead>
FakeArtifactStore::readWorkbook(QString path, ArtifactWorkspace workspace,
                                WorkbookEngine::Request request) {
    Call call;
    call.operation = Operation::readWorkbook;
    call.path = std::move(path);
    call.workspace = std::move(workspace);
    call.request = std::move(request);
    std::shared_ptr<Slot> slot = enter(std::move(call));
    co_await Gate{slot.get()};
    co_return take<ArtifactLibrary::WorkbookRead>(*slot);
}

QCoro::Task<WorkbookEngine::Result>
FakeArtifactStore::writeWorkbook(QString path, ArtifactWorkspace workspace,
                                 WorkbookEngine::Request request, QString expected) {
    // The expected value is recorded for the test to inspect and is not compared with anything, so
    // a conflict has to be simulated with fail().
    Call call;
    call.operation = Operation::updateWorkbook;
    call.path = std::move(path);
    call.workspace = std::move(workspace);
    call.request = std::move(request);
    call.expected = std::move(expected);
    std::shared_ptr<Slot> slot = enter(std::move(call));
    co_await Gate{slot.get()};
    co_return take<WorkbookEngine::Result>(*slot);
}

QCoro::Task<WorkbookEngine::Result> FakeArtifactStore::compareWorkbooks(QUrl before, QUrl after) {
    Call call;
    call.operation = Operation::compareWorkbooks;
    call.before = std::move(before);
    call.after = std::move(after);
    std::shared_ptr<Slot> slot = enter(std::move(call));
    co_await Gate{slot.get()};
    co_return take<WorkbookEngine::Result>(*slot);
}

void FakeArtifactStore::answerVersionURLsAtOnce() {
    responder = [](const Call& call) -> std::optional<Outcome> {
        if (call.operation != Operation::versionURL)
            return std::nullopt;
        return Outcome(
            Answer(QUrl::fromLocalFile(QStringLiteral("/versions/") + call.version.digest)));
    };
}
