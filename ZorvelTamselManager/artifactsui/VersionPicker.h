#pragma once

#include <QComboBox>

// A pop-up list of versions as wide as its longest row, up to `widest` pixels. The list that
// opens always shows every row whole. When the chosen row is wider than the button can be, its
// start gives way, the year first, so the time and the reason at its end stay readable.
class VersionPicker : public QComboBox {
    Q_OBJECT
public:
    VersionPicker(int widest, QWidget* parent = nullptr);

    // The text the closed button shows for the current row.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;

    static constexpr int narrowest = 140;

    int m_widest;
};
