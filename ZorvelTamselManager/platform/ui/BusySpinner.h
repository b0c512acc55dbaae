#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate spinner (16 × 16), turning while it is shown. Hidden from accessibility:
// the text beside it says what is going on.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
