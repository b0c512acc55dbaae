#include "ManagerChat.h"
#include "ManagerModel.h"

// Defined beside the controller rather than in the shell, so the shell library does not depend on
// the conversation engine that depends on it.
ManagerChat& ManagerModel::chat() {
    if (!m_chat)
        m_chat = new ManagerChat(*this, ManagerChat::defaultSupportFolder(), this);
    return *m_chat;
}
