#pragma once

#include <QLayout>
#include <QList>

// The card's action row: the notice and the action group on one line when both fit (notice at
// its natural width, at least 5 of free space, the group at the right), otherwise the notice
// above the group, which keeps to the right edge.
class ActionRowLayout : public QLayout {
public:
    explicit ActionRowLayout(QWidget* notice, QWidget* actions, QWidget* parent);
    ~ActionRowLayout() override;

    bool fitsOneLine(int width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* notice() const { return m_items.value(0); }
    QLayoutItem* actions() const { return m_items.value(1); }
    QSize actionSize() const;

    QList<QLayoutItem*> m_items;
};

// The page content under the toolbar. On the overview the integration card and the account card
// stand side by side when that row fits (the integration card at its ideal width but at least
// 500, 16 apart, the account card 266 wide), otherwise one above the other; the other pages show
// one card, at most 780 or 520 wide. The layout only places; the view hides the card a page
// does not show.
class PageLayout : public QLayout {
public:
    enum class Mode { overview, integration, account };

    static constexpr int spacing = 16;
    static constexpr int minimumIntegration = 500;
    static constexpr int accountWidth = 266;
    static constexpr int integrationMaximum = 780;
    static constexpr int accountMaximum = 520;

    PageLayout(QWidget* integration, QWidget* account, QWidget* parent);
    ~PageLayout() override;

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    // True when the overview's two cards stand side by side at `width`.
    bool sideBySide(int width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* integration() const { return m_items.value(0); }
    QLayoutItem* account() const { return m_items.value(1); }
    // The rectangles of the two cards at `width`, from the top left corner.
    std::pair<QRect, QRect> place(int width) const;

    QList<QLayoutItem*> m_items;
    Mode m_mode = Mode::overview;
};

// One item at most `maximumWidth` wide, centred in the width offered, with at least the layout's
// contents margins on either side; it takes its own height (for its width) at the top.
class CentredLayout : public QLayout {
public:
    CentredLayout(int maximumWidth, QWidget* parent);
    ~CentredLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return m_item ? 1 : 0; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int itemWidth(int width) const;
    int itemHeight(int width) const;

    int m_maximumWidth;
    QLayoutItem* m_item = nullptr;
};
