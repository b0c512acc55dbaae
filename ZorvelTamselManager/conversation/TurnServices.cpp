#include "TurnServices.h"

#include "ArtifactLibrary.h"
#include "QuickChatRunner.h"

namespace {

class LibraryScans : public ArtifactScans {
public:
    QCoro::Task<> scan(ArtifactWorkspace workspace, QString reason, std::stop_token stop) override {
        // Named: g++ 12 destroys a converted temporary inside an awaited call twice.
        std::optional<QString> why = std::move(reason);
        try {
            co_await ArtifactLibrary::shared().scan(std::move(workspace), std::move(why),
                                                    std::move(stop));
        } catch (...) {
            // A scan records what it can; a turn goes on whatever became of it.
        }
    }
};

class GatewayAnswers : public QuickAnswers {
public:
    QCoro::Task<std::optional<QuickError>> ask(QuickQuestion question, TurnEventHandler onEvent,
                                               CancelToken cancel) override {
        return QuickChatRunner::run(question.endpoint, question.token, question.model,
                                    question.messages, question.threadID, question.effort,
                                    std::move(onEvent), std::move(cancel));
    }
};

} // namespace

ArtifactScans& libraryScans() {
    static LibraryScans scans;
    return scans;
}

QuickAnswers& gatewayAnswers() {
    static GatewayAnswers answers;
    return answers;
}
