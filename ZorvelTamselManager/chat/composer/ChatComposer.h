#pragma once

#include "FileMention.h"

#include <QWidget>

#include <optional>

class AppTargets;
class AttachmentChips;
class BusySpinner;
class ChatView;
class ComposerControls;
class ComposerMenuKeys;
class ComposerProgress;
class FileMentions;
class QLabel;
class QVBoxLayout;
class SlashSuggestionsList;
class TaskEditor;
class WindowTaskRow;

// The composer: one line above its card (the progress line while a turn runs, else the status
// row when there is a status, else nothing) and the card holding, top to bottom, the window-task
// rows, the attachment chips, the slash-command menu, the mention list, the task editor and the
// controls row. It tells its two layouts apart itself (welcome while the conversation has no
// entries, docked otherwise). The card takes dropped files for the controller's `attach`.
//
// The two popups show only while the editor is being edited, no turn runs and the model is not
// busy; Escape in either hides both until the draft changes again. One key filter on the editor
// hands keys to whichever of them is showing.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    explicit ChatComposer(ChatView& view, QWidget* parent = nullptr);

    TaskEditor* editor() const { return m_editor; }
    ComposerControls* controls() const { return m_controls; }
    ComposerProgress* progressLine() const { return m_progress; }
    QWidget* statusRow() const { return m_statusRow; }
    WindowTaskRow* windowTaskRow() const { return m_windowTask; }
    AttachmentChips* attachmentChips() const { return m_chips; }
    SlashSuggestionsList* slashMenu() const { return m_slash; }
    FileMentions* mentionList() const { return m_mentions; }
    QWidget* card() const { return m_card; }
    bool welcomeLayout() const { return m_welcome; }

    // Where the window-task menu finds the running applications.
    void setAppTargets(const AppTargets* targets);

    // Removes the token the mention list was shown for from the draft, when the caret still
    // stands in that same token; otherwise leaves the draft alone.
    void finishMention(const FileMention& mention);

public slots:
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncLineAbove();
    void syncPopups();
    QRectF cardRect() const;

    ChatView& m_view;
    QWidget* m_above;
    ComposerProgress* m_progress;
    QWidget* m_statusRow;
    BusySpinner* m_statusSpinner;
    QLabel* m_status;
    QWidget* m_card;
    QVBoxLayout* m_cardLayout;
    WindowTaskRow* m_windowTask;
    AttachmentChips* m_chips;
    SlashSuggestionsList* m_slash;
    FileMentions* m_mentions;
    TaskEditor* m_editor;
    ComposerControls* m_controls;
    ComposerMenuKeys* m_keys;
    std::optional<FileMention> m_mention; // the token the mention list is showing for
    bool m_welcome = true;
};
