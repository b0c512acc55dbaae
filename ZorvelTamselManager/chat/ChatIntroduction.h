#pragma once

#include <QWidget>

class ChatView;

// The welcome banner above the composer, three times as wide as it is tall, in regular or
// compact sizes as the frame decides from the width of the page. For now it draws the banner's
// dark base and its title in the sizes of the two variants; the picture, shade and subtitle
// come with the welcome page.
class ChatIntroduction : public QWidget {
    Q_OBJECT
public:
    explicit ChatIntroduction(ChatView& view, QWidget* parent = nullptr);

    bool compact() const { return m_compact; }
    void setCompact(bool compact);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

public slots:
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatView& m_view;
    bool m_compact = false;
};
