#pragma once

#include <QLayout>
#include <QList>

// Keeps the two widgets the layouts below place, in the order they were given; what differs is
// only where they go.
class PairLayout : public QLayout {
public:
    PairLayout(QWidget* first, QWidget* second, QWidget* parent);
    ~PairLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }

protected:
    QLayoutItem* first() const { return m_items.value(0); }
    QLayoutItem* second() const { return m_items.value(1); }
    const QList<QLayoutItem*>& items() const { return m_items; }

private:
    QList<QLayoutItem*> m_items;
};

// The card's action row: the notice and the action group on one line when both fit (notice at
// its natural width, at least 5 of free space, the group at the right), otherwise the notice
// above the group, which keeps to the right edge.
class ActionRowLayout : public PairLayout {
public:
    ActionRowLayout(QWidget* notice, QWidget* actions, QWidget* parent);

    bool fitsOneLine(int width) const;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* notice() const { return first(); }
    QLayoutItem* actions() const { return second(); }
    QSize actionSize() const;
};

// The page content under the toolbar. On the overview the integration card and the account card
// stand side by side when that row fits (the integration card at its ideal width but at least
// 500, 16 apart, the account card 266 wide), otherwise one above the other; the other pages show
// one card, at most 780 or 520 wide. The layout only places; the view hides the card a page
// does not show.
class PageLayout : public PairLayout {
public:
    enum class Mode { overview, integration, account };

    static constexpr int spacing = 16;
    static constexpr int minimumIntegration = 500;
    static constexpr int accountWidth = 266;
    static constexpr int integrationMaximum = 780;
    static constexpr int accountMaximum = 520;

    PageLayout(QWidget* integration, QWidget* account, QWidget* parent);

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    // True when the overview's two cards stand side by side at `width`.
    bool sideBySide(int width) const;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* integration() const { return first(); }
    QLayoutItem* account() const { return second(); }
    // The rectangles of the two cards at `width`, from the top left corner.
    std::pair<QRect, QRect> place(int width) const;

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
