/*
 * Shows artifacts as a single-selection list whose rows are painted by a delegate. showItems
 * stores what a row needs under item data roles, and the delegate reads those roles both to
 * measure and to paint. The list remembers a signature of what it shows, so an unchanged list
 * keeps its rows and only the selection is set again. A change of row by the user is reported
 * through chosen with the row's path, while changes made by showItems stay silent.
 */
#include "ArtifactFileList.h"

#include "ArtifactsPanelRules.h"
#include "Fonts.h"
#include "Symbols.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

const QString backupOnly = QStringLiteral("仅本机备份");
constexpr int margin = 4;
constexpr int lineGap = 4;
constexpr int symbolSize = 14;

QFont nameFont() {
    return Fonts::ui(12, QFont::Medium);
}
QFont noteFont() {
    return Fonts::ui(10);
}

// Draws a row: the symbol and name on one line shortened in the middle, then the folder and
// the backup note in the secondary colour. Text is painted as it is, never as markup.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Must add up the same parts that paint draws, or lines get cut off. With a name height of 15
    // and a note height of 12, a bare row is 4 + 15 + 4 = 23 high, and one with folder and backup
    // note is 23 + 2 * (4 + 12) = 55.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        int height = margin + QFontMetrics(nameFont()).height();
        const int note = QFontMetrics(noteFont()).height();
        if (!index.data(ArtifactFileList::folderRole).toString().isEmpty())
            height += lineGap + note;
        if (index.data(ArtifactFileList::backupOnlyRole).toBool())
            height += lineGap + note;
        return {option.rect.width(), height + margin};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With text and icon emptied, the style draws only the row's background, selection and
        // focus; otherwise its own text would show beneath the lines painted below.
        base.text.clear();
        base.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // On a selected row both colours become the highlighted text colour, since the placeholder
        // colour is not meant for the highlight background.
        const QColor secondary = selected ? palette.color(QPalette::HighlightedText)
                                          : palette.color(QPalette::PlaceholderText);

        painter->save();
        QRect area = option.rect.adjusted(8, margin, -8, -margin);
        const QFontMetrics nameMetrics(nameFont());
        const QString symbol = index.data(ArtifactFileList::symbolRole).toString();
        // Centres the symbol on the name line: with a name height of 18 it sits (18 - 14) / 2 = 2
        // pixels down.
        const QRect iconBox(area.left(), area.top() + (nameMetrics.height() - symbolSize) / 2,
                            symbolSize, symbolSize);
        Symbols::icon(symbol, text).paint(painter, iconBox);
        // QRect::right is the last column inside the box, so adding 6 leaves five clear pixels: a
        // box from 8 to 21 puts the text at 27.
        const int textLeft = iconBox.right() + 6;
        painter->setFont(nameFont());
        painter->setPen(text);
        const QString name = index.data(Qt::DisplayRole).toString();
        const int width = area.right() - textLeft;
        painter->drawText(QRect(textLeft, area.top(), width, nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(name, Qt::ElideMiddle, width));
        int top = area.top() + nameMetrics.height();

        painter->setFont(noteFont());
        painter->setPen(secondary);
        const QFontMetrics noteMetrics(noteFont());
        // Each call moves `top` past the line it drew, so the backup note falls below the folder,
        // or directly below the name when there is no folder.
        auto note = [&](const QString& line) {
            top += lineGap;
            painter->drawText(QRect(textLeft, top, width, noteMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              noteMetrics.elidedText(line, Qt::ElideRight, width));
            top += noteMetrics.height();
        };
        const QString folder = index.data(ArtifactFileList::folderRole).toString();
        if (!folder.isEmpty())
            note(folder);
        if (index.data(ArtifactFileList::backupOnlyRole).toBool())
            note(backupOnly);
        painter->restore();
    }
};

// What decides whether the rows are rebuilt: the path, and whether there is a URL at all. One URL
// changing to another leaves the signature equal, as no row shows the URL itself. Anything new
// that a row displays has to be added here.
QStringList signature(const ArtifactLibrary::Item& item) {
    return {item.path, item.url ? QStringLiteral("live") : QString()};
}

} // namespace

ArtifactFileList::ArtifactFileList(QWidget* parent) : QListWidget(parent) {
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted.
    setItemDelegate(new RowDelegate(this));
    setAccessibleName(QStringLiteral("成果文件"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    // Rows differ in height with their notes; uniform sizes would apply one row's height to the
    // rest.
    setUniformItemSizes(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A sidebar: the window's own background rather than a white field.
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    // The row becomes -1 when nothing is current, which is not a choice and is not reported.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            emit chosen(pathAt(row));
    });
}

QString ArtifactFileList::pathAt(int index) const {
    // item gives null for an index out of range, so such an index yields an empty path.
    const QListWidgetItem* row = item(index);
    return row ? row->data(pathRole).toString() : QString();
}

void ArtifactFileList::showItems(const QList<ArtifactLibrary::Item>& items,
                                 const std::optional<QString>& selected) {
    // Clearing, filling and selecting below would otherwise emit currentRowChanged, and chosen
    // would report a selection the user did not make.
    const QSignalBlocker quiet(this);
    QList<QStringList> wanted;
    for (const ArtifactLibrary::Item& entry : items)
        wanted.append(signature(entry));
    // The comparison covers order as well as content, so the same files in another order also
    // rebuild the rows.
    if (wanted != m_shown) {
        clear();
        for (const ArtifactLibrary::Item& entry : items) {
            // Constructing the item with the list as parent appends it and hands over ownership;
            // clear deletes it later.
            auto* row = new QListWidgetItem(ArtifactsPanel::fileName(entry.path), this);
            row->setData(pathRole, entry.path);
            row->setData(folderRole, ArtifactsPanel::folderOf(entry.path));
            row->setData(backupOnlyRole, !entry.url.has_value());
            row->setData(symbolRole, ArtifactsPanel::symbolFor(entry.path));
            QString spoken = ArtifactsPanel::fileName(entry.path);
            if (!ArtifactsPanel::folderOf(entry.path).isEmpty())
                spoken += QStringLiteral("，") + ArtifactsPanel::folderOf(entry.path);
            if (!entry.url)
                spoken += QStringLiteral("，") + backupOnly;
            // Gives screen readers the notes, which otherwise exist only as painted text. A
            // backup-only file a.xlsx in the folder reports is spoken as "a.xlsx，reports，仅本机备份".
            row->setData(Qt::AccessibleTextRole, spoken);
        }
        m_shown = wanted;
    }
    int at = -1;
    // Without a selected path the loop does not run and `at` stays -1, as it does for a path not
    // in the list. If a path occurs twice, the last row wins.
    for (int i = 0; selected && i < count(); ++i) {
        if (pathAt(i) == *selected)
            at = i;
    }
    setCurrentRow(at);
    // The current row and the selection are separate states in Qt, so both are cleared when no row
    // matches.
    if (at < 0)
        clearSelection();
}
