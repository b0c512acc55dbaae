/*
 * Keeps the chat screen's shared values and tells its listeners about changes. The setters go
 * through one helper that compares, stores and then emits, in that order. A slot that reads the
 * getter therefore sees the new value, and one that writes the same value back starts no loop.
 */
#include "ChatScreenState.h"

namespace {

// Writes a field and announces it only when the value really changed.
template <typename T, typename Signal>
void publish(ChatScreenState* state, T& member, const T& value, Signal signal) {
    if (member == value)
        return;
    member = value;
    emit(state->*signal)();
}

} // namespace

ChatScreenState::ChatScreenState(QObject* parent) : QObject(parent) {}

void ChatScreenState::setSidebarVisible(bool v) {
    publish(this, m_sidebarVisible, v, &ChatScreenState::sidebarVisibleChanged);
}
void ChatScreenState::setShowControls(bool v) {
    publish(this, m_showControls, v, &ChatScreenState::showControlsChanged);
}
void ChatScreenState::setArtifactWorkspace(const std::optional<ArtifactWorkspace>& v) {
    publish(this, m_artifactWorkspace, v, &ChatScreenState::artifactWorkspaceChanged);
}
void ChatScreenState::setSelection(const EditorSelection& v) {
    publish(this, m_selection, v, &ChatScreenState::selectionChanged);
}
void ChatScreenState::setSlashDismissed(bool v) {
    publish(this, m_slashDismissed, v, &ChatScreenState::slashDismissedChanged);
}
void ChatScreenState::setTargetsRevision(int v) {
    publish(this, m_targetsRevision, v, &ChatScreenState::targetsRevisionChanged);
}
void ChatScreenState::setDraggingFiles(bool v) {
    publish(this, m_draggingFiles, v, &ChatScreenState::draggingFilesChanged);
}
void ChatScreenState::setEditing(bool v) {
    publish(this, m_editing, v, &ChatScreenState::editingChanged);
}
void ChatScreenState::setFocusRequest(const std::optional<QUuid>& v) {
    publish(this, m_focusRequest, v, &ChatScreenState::focusRequestChanged);
}

void ChatScreenState::focusStep() {
    setEditing(true);
    // A new id differs from the stored one, so this signal goes out even when `editing` was
    // already true and an earlier request is still waiting.
    setFocusRequest(QUuid::createUuid());
}
