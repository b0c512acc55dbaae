#pragma once

#include "TurnServices.h"

// Turn services for tests whose turns never get as far as a scan or a quick answer: a scan
// records nothing, and a quick question is refused with a sentence no real step uses, so a test
// that reaches it by mistake shows it.
class IdleTurnServices {
public:
    TurnServices services() { return {&m_scans, &m_answers, nullptr}; }

private:
    class NoScans : public ArtifactScans {
    public:
        QCoro::Task<> scan(ArtifactWorkspace, QString, std::stop_token) override { co_return; }
    };
    class NoAnswers : public QuickAnswers {
    public:
        QCoro::Task<std::optional<QuickError>> ask(QuickQuestion, TurnEventHandler,
                                                   CancelToken) override {
            co_return QuickError(QuickFailure{QStringLiteral("测试未提供快速问答。")});
        }
    };

    NoScans m_scans;
    NoAnswers m_answers;
};
