/*
 * Runs the adapter's install and launch and turns a thrown AdapterError into a returned
 * ManagerFailure; other exception types pass through.
 */
#include "CodexAgentSetup.h"

namespace {

ManagerFailure failureOf(const AdapterError& error) {
    return error.isCancellation() ? ManagerFailure::cancelled()
                                  : ManagerFailure::passedOn(error.description());
}

} // namespace

QCoro::Task<ManagerResult<AgentTools::CLI>> CodexAgentSetup::install() const {
    return installing(m_codex);
}

// Static, with the adapter taken by value, so the coroutine frame owns its copy and can resume
// after the CodexAgentSetup is gone.
QCoro::Task<ManagerResult<AgentTools::CLI>> CodexAgentSetup::installing(CodexAdapter codex) {
    try {
        const CodexAdapter::Installation installation = co_await codex.install();
        co_return AgentTools::CLI{installation.path, installation.label};
    } catch (const AdapterError& error) {
        co_return failureOf(error);
    }
}

ManagerResult<void> CodexAgentSetup::launch(QString folder) const {
    try {
        m_codex.launch(folder);
        return ManagerResult<void>();
    } catch (const AdapterError& error) {
        return failureOf(error);
    }
}
