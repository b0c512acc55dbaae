#include "TurnServices.h"

#include "ArtifactLibrary.h"
#include "QuickChatRunner.h"

QCoro::Task<> LibraryScans::scan(ArtifactWorkspace workspace, QString reason,
                                 std::stop_token stop) {
    // Named: g++ 12 destroys a converted temporary inside an awaited call twice.
    std::optional<QString> why = std::move(reason);
    try {
        co_await m_library.scan(std::move(workspace), std::move(why), std::move(stop));
    } catch (...) {
        // A scan records what it can; a turn goes on whatever became of it.
    }
}

QCoro::Task<std::optional<QuickError>>
GatewayAnswers::ask(QuickQuestion question, TurnEventHandler onEvent, CancelToken cancel) {
    return QuickChatRunner::run(question.endpoint, question.token, question.model,
                                question.messages, question.threadID, question.effort,
                                std::move(onEvent), std::move(cancel));
}
