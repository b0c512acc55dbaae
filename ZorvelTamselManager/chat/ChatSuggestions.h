#pragma once

#include <QWidget>

class ChatView;
class QLabel;

// The starter cards under the welcome card, in one row 9 apart. For now three titled cards in
// the chat screen's button style that do nothing; their icons, details and drafts come with the
// welcome page.
class ChatSuggestions : public QWidget {
    Q_OBJECT
public:
    explicit ChatSuggestions(ChatView& view, QWidget* parent = nullptr);

public slots:
    void sync();

private:
    ChatView& m_view;
    QList<QLabel*> m_titles;
};
