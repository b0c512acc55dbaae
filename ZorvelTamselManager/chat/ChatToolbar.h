#pragma once

#include <QWidget>

class ChatView;
class QLabel;

// The header row at the top of the main column, 49 tall with a hairline along its bottom. For
// now it shows the breadcrumb ("工作台", a chevron, the conversation's title); the sidebar
// toggle, the artifacts button, the mode switch and the sidebar's actions come with the header.
class ChatToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ChatToolbar(ChatView& view, QWidget* parent = nullptr);

    QString titleText() const;

public slots:
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ChatView& m_view;
    QLabel* m_root;
    QLabel* m_chevron;
    QLabel* m_title;
};
