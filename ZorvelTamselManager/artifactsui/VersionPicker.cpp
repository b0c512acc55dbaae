#include "VersionPicker.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

VersionPicker::VersionPicker(int widest, QWidget* parent) : QComboBox(parent), m_widest(widest) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMaximumWidth(widest);
}

QSize VersionPicker::sizeHint() const {
    QSize size = QComboBox::sizeHint();
    size.setWidth(std::min(size.width(), m_widest));
    return size;
}

QSize VersionPicker::minimumSizeHint() const {
    // At the smallest panel the two pickers and the export button share less room than their
    // rows ask for; they give way down to this, and the row's end stays readable.
    QSize size = sizeHint();
    size.setWidth(std::min(size.width(), narrowest));
    return size;
}

QRect VersionPicker::textRect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws the label one pixel in from each side of the field.
    return style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
        .adjusted(1, 0, -1, 0);
}

QString VersionPicker::shownText() const {
    // A row that fits comes back whole.
    return fontMetrics().elidedText(currentText(), Qt::ElideLeft, textRect().width());
}

void VersionPicker::showPopup() {
    // The list opens at the button's width unless asked for more; the margins and the frame of
    // the list come on top of the text.
    QAbstractItemView* list = view();
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (count() > maxVisibleItems())
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(width);
    QComboBox::showPopup();
}

void VersionPicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
