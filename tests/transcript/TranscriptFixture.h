#pragma once

#include "ChatTranscript.h"
#include "ChatViewFixture.h"
#include "TranscriptOpeners.h"

#include <QScrollBar>

// Records the project files the transcript asks to preview.
struct RecordingPresenter : ArtifactPresenter {
    QList<ProjectArtifact> shown;
    void present(const ProjectArtifact& artifact) override { shown.append(artifact); }
};

// Records the addresses the transcript hands to the desktop.
struct RecordingUrls : UrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return true;
    }
};

// One transcript on the real controller, in a window of its own.
class TranscriptFixture : public ::testing::Test {
public:
    ChatTranscript& show(const QList<ChatThread>& threads, QSize size = {760, 520}) {
        ManagerChatProbe::setThreads(chat, threads);
        if (!threads.isEmpty())
            ManagerChatProbe::setSelectedID(chat, threads.first().id);
        view = std::make_unique<ChatTranscript>(chat, presenter, urls);
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ChatViewFixture::settle();
        return *view;
    }

    // Changes the selected conversation the way a turn does: one change, one signal.
    void change(const std::function<void(QList<ChatEntry>&)>& edit) {
        QList<ChatThread> threads = chat.threads();
        for (ChatThread& t : threads) {
            if (t.id == chat.selectedID())
                edit(t.messages);
        }
        ManagerChatProbe::setThreads(chat, threads);
        ChatViewFixture::settle();
    }
    void append(ChatEntry::Role role, const QString& text) {
        change([&](QList<ChatEntry>& messages) { messages.append(entry(role, text)); });
    }
    void setLastText(const QString& text) {
        change([&](QList<ChatEntry>& messages) { messages.last().text = text; });
    }

    int position() const { return view->verticalScrollBar()->value(); }
    void scrollTo(int value) {
        view->verticalScrollBar()->setValue(value);
        ChatViewFixture::settle();
    }
    int viewportHeight() const { return view->viewport()->height(); }
    // Where the newest row's bottom meets the bottom of the visible area.
    bool atLatest() const {
        return view->endOffset() == viewportHeight() + ChatTranscript::bottomInset;
    }

    QTemporaryDir dir;
    TempSettings settings;
    TestModel model{settings.open()};
    IdleTurnServices services;
    ManagerChat chat{model, dir.path(), services.services()};
    RecordingPresenter presenter;
    RecordingUrls urls;
    std::unique_ptr<ChatTranscript> view;
};

// A conversation of `count` alternating user and assistant rows, several lines each.
inline QList<ChatEntry> conversation(int count) {
    QList<ChatEntry> messages;
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        messages.append(entry(user ? ChatEntry::Role::user : ChatEntry::Role::assistant,
                              user ? QStringLiteral("第 %1 个问题：请检查报表。").arg(i)
                                   : QStringLiteral("第 %1 个回答。\n\n已检查 **三张** "
                                                    "工作表，结果如下。")
                                         .arg(i)));
    }
    return messages;
}
