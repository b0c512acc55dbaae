#pragma once

#include <QScrollArea>
#include <QWidget>

#include <functional>

class ManagerChat;
class QVBoxLayout;

// Stand-ins for the two views of the transcript and sidebar subsystem, so the frame can be built
// and looked at before they exist. Each takes exactly what the real view will be given.

// The two operations of the primary action that the models do not offer yet: the controller's
// `send()` and the model's CLI install. Until they exist, the button calls these and whoever owns
// the screen may set them; replace each call with the real operation and delete this.
struct StandInOperations {
    std::function<void()> send;
    std::function<void()> installCodex;
};

// In the conversation layout: the selected conversation's rows as plain text.
class StandInTranscript : public QScrollArea {
    Q_OBJECT
public:
    explicit StandInTranscript(ManagerChat& chat, QWidget* parent = nullptr);

public slots:
    void sync();

private:
    ManagerChat& m_chat;
    QVBoxLayout* m_rows;
};
