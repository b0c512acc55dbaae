#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class ChatView;
class QAbstractButton;
class QLabel;
class StudioHover;

// The three starter cards under the welcome card, with a thin divider between two cards. Each
// card puts a ready-made request of the current mode into the composer, replacing the draft,
// and gives the editor the keyboard focus; nothing is sent. The cards do not react while a turn
// runs.
class ChatSuggestions : public QWidget {
    Q_OBJECT
public:
    explicit ChatSuggestions(ChatView& view, QWidget* parent = nullptr);

    struct Starter {
        QString title;
        QString detail;
        QString icon; // symbol name
        QString draft;
    };
    // The three cards of project tasks or of quick questions.
    static QList<Starter> starters(bool quick);

    QList<QAbstractButton*> cards() const;

public slots:
    void sync();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Card {
        StudioHover* button;
        QLabel* icon;
        QLabel* title;
        QLabel* detail;
    };
    void use(int index);

    ChatView& m_view;
    QList<Card> m_cards;
};
