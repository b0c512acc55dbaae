#pragma once

#include <QScrollArea>
#include <QWidget>

#include <functional>

class ManagerChat;
class QVBoxLayout;

// Stand-ins for the two views of the transcript and sidebar subsystem, so the frame can be built
// and looked at before they exist. Each takes exactly what the real view will be given.

// In the sidebar column: a heading and the settings button.
class StandInSidebar : public QWidget {
    Q_OBJECT
public:
    StandInSidebar(std::function<void()> openSettings, QWidget* parent = nullptr);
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
