#pragma once

#include "ArtifactsView.h"
#include "ChatColors.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ArtifactsSheet;
class ChatComposer;
class ChatScreenState;
class ManagerChat;
class ManagerModel;
class PreviewSheetPresenter;
class QStackedWidget;
class QVariantAnimation;
class UrlOpener;
class WelcomePage;
struct PrimaryActionHooks;

// The chat screen: the sidebar column beside the main column, which holds the header and, below
// it, the welcome page while the selected conversation has no entries or the transcript above
// the docked composer otherwise. The screen keeps only presentation state (`state()`); every
// piece of it observes the two models and that state and redraws itself from them.
//
// The pieces and where they plug in: the header is `ChatToolbar`, the banner
// `ChatIntroduction`, the starter cards `ChatSuggestions`, the composer `ChatComposer` with its
// `TaskEditor`, each built with this view; the sidebar and the transcript are made in
// `makeSidebar()` and `makeTranscript()`, and the artifacts panel inside `ArtifactsSheet`.
class ChatView : public QWidget {
    Q_OBJECT
public:
    // `artifacts` is what the artifacts panel of this screen works with; the transcript's file
    // preview uses its file handler and save panel, and hands web and mail links to `urls`.
    ChatView(ManagerModel* model, ManagerChat* chat, std::function<void()> openSettings,
             ArtifactsView::Services artifacts, UrlOpener& urls, QWidget* parent = nullptr);
    ~ChatView() override;

    ManagerModel& model() const { return *m_model; }
    ManagerChat& chat() const { return *m_chat; }
    ChatScreenState& state() const { return *m_state; }

    // Shows the management pages in place of this screen.
    void openSettings() const;
    // Asks the composer's editor to take the keyboard focus.
    void focusStep();
    // The revision request the artifacts panel hands back: appended to the draft (nothing is
    // sent), then the focus step.
    void artifactsFeedback(const QString& request);

    // The selected conversation's title, or "新对话".
    QString title() const;
    // The controller's status text, or else the model's.
    QString status() const;
    // The welcome picture, read once per process; none without the resource.
    static const std::optional<QImage>& artwork();

    // The appearance the screen is drawn in now, and its colours.
    bool dark() const;
    ChatColors colors() const { return ChatColors::forAppearance(dark()); }
    // Whether the desktop asks for no animations.
    static bool reduceMotion();

    // Which of the two layouts the main column shows.
    bool showsWelcome() const;
    WelcomePage* welcomePage() const { return m_welcome; }
    ChatComposer* composer() const { return m_composer; }
    ArtifactsSheet* artifactsSheet() const;

    // The primary action's send, which a test may replace to count presses.
    PrimaryActionHooks& primaryActionHooks() const { return *m_primaryActionHooks; }

public slots:
    void sync();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeSidebar();
    QWidget* makeTranscript();
    void renewSidebar();
    void syncSidebar();
    void syncAppearance();
    void syncLayout();
    void syncSheet();

    ManagerModel* m_model;
    ManagerChat* m_chat;
    std::function<void()> m_openSettings;
    ArtifactsView::Services m_artifacts;
    UrlOpener& m_urls;
    ChatScreenState* m_state;

    QWidget* m_sidebar = nullptr;
    QWidget* m_divider = nullptr;
    QVariantAnimation* m_slide = nullptr; // the sidebar column opening or closing
    QStackedWidget* m_pages = nullptr;
    WelcomePage* m_welcome = nullptr;
    QWidget* m_conversation = nullptr;
    QWidget* m_dock = nullptr;
    ChatComposer* m_composer = nullptr;
    QPointer<ArtifactsSheet> m_sheet;
    std::unique_ptr<PrimaryActionHooks> m_primaryActionHooks;
    std::unique_ptr<PreviewSheetPresenter> m_previews;
};
