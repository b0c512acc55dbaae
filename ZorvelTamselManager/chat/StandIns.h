#pragma once

#include <QScrollArea>
#include <QWidget>

#include <functional>

class ManagerChat;
class QVBoxLayout;

// Stand-ins for the two views of the transcript and sidebar subsystem, so the frame can be built
// and looked at before they exist. Each takes exactly what the real view will be given.

// The two operations of the primary action, reachable so a test can count them: `send` is the
// controller's `send()` unless replaced; the model offers no CLI install yet, so `installCodex`
// stays empty until it does.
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
