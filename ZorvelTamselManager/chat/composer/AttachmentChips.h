#pragma once

#include <QScrollArea>

class ChatView;
class QHBoxLayout;

// The files attached to the next request, one chip each (name, full path as help, a remove
// button), in a row that scrolls sideways. Removing a chip removes every entry of that file.
class AttachmentChips : public QScrollArea {
    Q_OBJECT
public:
    explicit AttachmentChips(ChatView& view, QWidget* parent = nullptr);

public slots:
    void sync();

private:
    ChatView& m_view;
    QHBoxLayout* m_row;
};
