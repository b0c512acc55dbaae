#pragma once

#include "ChatEntry.h"

#include <QWidget>

#include <functional>

class TranscriptMarkdown;
class TranscriptText;

// One transcript row, drawn by its entry's role: the user's text in a bubble at the trailing
// edge, an answer under the "Zorvel Tamsel" label with its Markdown, an activity line, an error
// box. Only answers read Markdown and links; every other text is shown as typed. A row lays out
// its own parts for the width it is given and reports the height that needs.
class TranscriptRow : public QWidget {
    Q_OBJECT
public:
    // `openLink` receives the links clicked in an answer.
    static TranscriptRow* make(const ChatEntry& entry, std::function<void(const QString&)> openLink,
                               QWidget* parent = nullptr);

    // A height for a row not built yet, from its text alone, close enough to size the scroll
    // range until the row is built and measured.
    static int estimatedHeight(ChatEntry::Role role, const QString& text, int width);

    ChatEntry::Role role() const { return m_role; }
    // Shows a new text for the same entry (a streamed answer growing), keeping what did not
    // change. An answer places its changed parts only at `settle()`.
    virtual void setText(const QString& text) = 0;
    // Places what the last text left unplaced and builds the parts that came into view. The
    // transcript calls it after giving the row its place, once it has scrolled: parts moved or
    // shown before the scroll would make it draw again everything it could have moved.
    virtual void settle() {}
    // The row's text view: the user's, activity or error text. Null for an answer.
    virtual TranscriptText* plainText() const { return nullptr; }
    // The answer's Markdown view; null for other roles.
    virtual TranscriptMarkdown* markdown() const { return nullptr; }

    bool hasHeightForWidth() const override { return true; }

protected:
    explicit TranscriptRow(ChatEntry::Role role, QWidget* parent);

private:
    ChatEntry::Role m_role;
};
