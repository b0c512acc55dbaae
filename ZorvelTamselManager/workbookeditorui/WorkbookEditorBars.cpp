/*
 * Implements the toolbar, edit bar, navigation bar and status line, which share one
 * WorkbookEditorState by reference. Each works in two directions: handlers connected in the
 * constructor pass the user's input to the state, and sync() rewrites the widgets from it. Where
 * sync() writes to a field or picker that feeds the state, its signals are blocked so that the
 * write cannot return as input. The constructors do not call sync(), so the owner must call it
 * once after building them and again after each change.
 */
#include "WorkbookEditorBars.h"

#include "Appearance.h"
#include "BusySpinner.h"
#include "Fonts.h"
#include "PlainText.h"
#include "WorkbookEditorState.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Buttons here never act on Return: Return belongs to the field that has the focus.
QPushButton* button(const QString& text, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setAutoDefault(false);
    made->setDefault(false);
    return made;
}

// A widget's palette is changed by copying it, setting one role and assigning it back, which
// leaves the other roles as they were.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// A field's text follows the state without moving the cursor while the user types, and without
// echoing back as input: only the user's typing (or an assistive technology's) reaches the state.
void follow(QLineEdit* field, const QString& text) {
    // When the state already holds what was just typed, the texts match and nothing is written.
    // setText() would move the cursor to the end and also clear the field's undo history.
    if (field->text() != text) {
        const QSignalBlocker quiet(field);
        field->setText(text);
    }
}

// Writes a colour in style sheet form, with alpha as the integer from 0 to 255 that QColor
// returns, not a fraction: opaque black becomes "rgba(0, 0, 0, 255)".
QString css(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace

WorkbookToolbar::WorkbookToolbar(WorkbookEditorState& state, QWidget* parent)
    : QWidget(parent), m_state(state),
      m_sheetLabel(PlainText::label(QStringLiteral("工作表"), this)), m_sheets(new QComboBox(this)),
      m_chart(button(QStringLiteral("插入图表"), this)),
      m_pivot(button(QStringLiteral("数据透视表"), this)),
      m_preview(button(QStringLiteral("预览文件"), this)) {
    setObjectName(QStringLiteral("WorkbookToolbar"));
    m_sheets->setAccessibleName(QStringLiteral("工作表"));
    m_sheets->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Label, gap and picker together stay within 220 pixels. The 6 is the spacing of the picker
    // layout below and must change with it: a label 40 wide leaves 220 - 40 - 6 = 174 for the
    // picker.
    m_sheets->setMaximumWidth(220 - m_sheetLabel->sizeHint().width() - 6);
    m_sheetLabel->setBuddy(m_sheets);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(9);
    auto* picker = new QHBoxLayout;
    picker->setSpacing(6);
    picker->addWidget(m_sheetLabel);
    picker->addWidget(m_sheets);
    row->addLayout(picker);
    row->addStretch(1);
    row->addWidget(m_chart);
    row->addWidget(m_pivot);
    row->addWidget(m_preview);

    // The picker keeps naming the sheet shown until the chosen sheet's page has arrived.
    connect(m_sheets, &QComboBox::activated, this, [this](int index) {
        const QString chosen = m_sheets->itemText(index);
        // Picking the sheet already shown starts no read.
        if (chosen != m_state.sheet())
            m_state.chooseSheet(chosen);
        // The combo box has already moved to the chosen item, while the state still names the old
        // sheet because chooseSheet() returns at once. This moves it back, and it stays there if
        // the read fails or was not started because another is running.
        sync();
    });
    connect(m_chart, &QPushButton::clicked, this, &WorkbookToolbar::chartRequested);
    connect(m_pivot, &QPushButton::clicked, this, &WorkbookToolbar::pivotRequested);
    connect(m_preview, &QPushButton::clicked, this, &WorkbookToolbar::previewRequested);
}

void WorkbookToolbar::sync() {
    // Qt combines a widget's own enabled flag with its parent's, so this switches off the whole
    // bar while busy, whatever the buttons are set to below.
    setEnabled(m_state.toolbarEnabled());
    const auto& page = m_state.page();
    // The picker needs both a page and a sheet list in it; without the list, label and picker are
    // hidden and their items left alone.
    const bool picker = page && page->sheets;
    m_sheetLabel->setVisible(picker);
    m_sheets->setVisible(picker);
    if (picker) {
        const QSignalBlocker quiet(m_sheets);
        QStringList shown;
        for (int i = 0; i < m_sheets->count(); ++i)
            shown << m_sheets->itemText(i);
        // The items are rebuilt only when the names or their order differ, for example after a
        // save has added a sheet.
        if (shown != *page->sheets) {
            m_sheets->clear();
            m_sheets->addItems(*page->sheets);
        }
        // The whole name must match, so "Sheet1" does not select "Sheet10". A name missing from
        // the list gives -1 and an empty picker.
        m_sheets->setCurrentIndex(m_sheets->findText(m_state.sheet(), Qt::MatchExactly));
    }
    // A chart or pivot needs a loaded page to start from, while the preview needs only the file's
    // url.
    m_chart->setEnabled(m_state.builderEnabled());
    m_pivot->setEnabled(m_state.builderEnabled());
    m_preview->setEnabled(m_state.previewEnabled());
}

WorkbookEditBar::WorkbookEditBar(WorkbookEditorState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_address(new QLineEdit(this)),
      m_jump(button(QStringLiteral("定位"), this)), m_kind(new QComboBox(this)),
      m_content(new QLineEdit(this)), m_save(button(QStringLiteral("保存单元格"), this)) {
    setObjectName(QStringLiteral("WorkbookEditBar"));
    m_address->setPlaceholderText(QStringLiteral("单元格"));
    m_address->setAccessibleName(QStringLiteral("跳到单元格"));
    m_address->setFixedWidth(65);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedHeight(22);

    // The second string of each pair is the value passed to setKind() and looked up again in
    // sync(). The state starts with "text" and locks the content field for "blank", so these
    // spellings must agree with it.
    const std::pair<const char16_t*, const char16_t*> kinds[] = {
        {u"文本", u"text"}, {u"数字", u"number"}, {u"公式", u"formula"}, {u"清空", u"blank"}};
    for (const auto& [label, value] : kinds)
        m_kind->addItem(QString::fromUtf16(label), QString::fromUtf16(value));
    m_kind->setAccessibleName(QStringLiteral("内容类型"));
    m_kind->setFixedWidth(85);

    m_content->setAccessibleName(QStringLiteral("单元格内容"));
    m_content->setFrame(true);

    // The one prominent control of the bar: filled with the accent colour (the style's own
    // gradient would wash it out behind white text), paler while it cannot be pressed.
    const QPalette colours = m_save->palette();
    // %2 serves as both the border and the pressed background. darker(120) divides the colour's
    // brightness by 1.2, so a value of 240 becomes 200. The colours are worked out once, from the
    // button's palette at construction.
    m_save->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid %2;"
                       " border-radius: 4px; padding: 3px 12px; }"
                       " QPushButton:pressed { background-color: %2; }"
                       " QPushButton:disabled { background-color: %3; border-color: %3; }")
            .arg(css(Appearance::accent(colours)), css(Appearance::accent(colours).darker(120)),
                 css(Appearance::accent(colours, 0.4))));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(m_address);
    row->addWidget(m_jump);
    row->addWidget(divider);
    row->addWidget(m_kind);
    row->addWidget(m_content, 1);
    row->addWidget(m_save);

    // textChanged also fires when code sets the text, so input from an assistive technology
    // reaches the state too. That is why sync() has to write through follow(), which blocks the
    // signal.
    connect(m_address, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state.setAddress(text); });
    connect(m_address, &QLineEdit::returnPressed, this, [this] { m_state.jump(); });
    connect(m_jump, &QPushButton::clicked, this, [this] { m_state.jump(); });
    // activated fires only for a choice made by the user, not for the setCurrentIndex() call in
    // sync().
    connect(m_kind, &QComboBox::activated, this,
            [this](int index) { m_state.setKind(m_kind->itemData(index).toString()); });
    connect(m_content, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state.setContent(text); });
    connect(m_content, &QLineEdit::returnPressed, this, [this] {
        // The field is disabled when no cell is selected, the kind is "blank" or the state is
        // busy; Return then saves nothing.
        if (m_content->isEnabled())
            m_state.saveCell();
    });
    connect(m_save, &QPushButton::clicked, this, [this] { m_state.saveCell(); });
}

void WorkbookEditBar::sync() {
    setEnabled(m_state.editBarEnabled());
    follow(m_address, m_state.address());
    follow(m_content, m_state.content());
    {
        const QSignalBlocker quiet(m_kind);
        m_kind->setCurrentIndex(m_kind->findData(m_state.kind()));
    }
    m_content->setPlaceholderText(m_state.contentPlaceholder());
    m_kind->setEnabled(m_state.cellEditingEnabled());
    m_content->setEnabled(m_state.contentEnabled());
    // Follows cellEditingEnabled() and not contentEnabled(): with "blank" chosen there is nothing
    // to type, but the cell must still be savable in order to clear it.
    m_save->setEnabled(m_state.cellEditingEnabled());
}

WorkbookNavigationBar::WorkbookNavigationBar(WorkbookEditorState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_up(button(QStringLiteral("上一页行"), this)),
      m_down(button(QStringLiteral("下一页行"), this)),
      m_left(button(QStringLiteral("向左"), this)), m_right(button(QStringLiteral("向右"), this)),
      m_range(new QLabel(this)), m_rangeButton(button(QStringLiteral("设为范围起点"), this)),
      m_reload(button(QStringLiteral("重新载入"), this)) {
    setObjectName(QStringLiteral("WorkbookNavigationBar"));
    // The small control size.
    Fonts::apply(this, 11);
    // Set because QLabel otherwise guesses the format and may treat text that looks like markup as
    // rich text.
    m_range->setTextFormat(Qt::PlainText);
    m_range->setFont(Fonts::mono(11));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(7);
    for (QPushButton* paging : {m_up, m_down, m_left, m_right})
        row->addWidget(paging);
    row->addStretch(1);
    row->addWidget(m_range);
    row->addWidget(m_rangeButton);
    row->addWidget(m_reload);

    connect(m_up, &QPushButton::clicked, this, [this] { m_state.pageUp(); });
    connect(m_down, &QPushButton::clicked, this, [this] { m_state.pageDown(); });
    connect(m_left, &QPushButton::clicked, this, [this] { m_state.pageLeft(); });
    connect(m_right, &QPushButton::clicked, this, [this] { m_state.pageRight(); });
    connect(m_rangeButton, &QPushButton::clicked, this, [this] { m_state.toggleAnchor(); });
    // Rereads the page with the selected cell as focus, so the selection is asked for again.
    connect(m_reload, &QPushButton::clicked, this, [this] { m_state.reload(); });
}

void WorkbookNavigationBar::sync() {
    setEnabled(m_state.navigationEnabled());
    // The limits come from the page's first row and column. On a page at A1 both are 1, which
    // fails the >= 2 test, so up and left are off; down goes off once the row reaches lastPageRow,
    // and right likewise at lastPageColumn.
    m_up->setEnabled(m_state.canPageUp());
    m_down->setEnabled(m_state.canPageDown());
    m_left->setEnabled(m_state.canPageLeft());
    m_right->setEnabled(m_state.canPageRight());
    const std::optional<QString> range = m_state.highlightedRange();
    // With no highlighted range the label is hidden and its text emptied, so an old range does not
    // linger in it.
    m_range->setVisible(range.has_value());
    m_range->setText(range.value_or(QString()));
    // The same button sets and clears the anchor, so its caption has to be read again after each
    // change. It can be pressed only while a cell position is selected.
    m_rangeButton->setText(m_state.rangeButtonTitle());
    m_rangeButton->setEnabled(m_state.canToggleAnchor());
}

WorkbookStatusLine::WorkbookStatusLine(WorkbookEditorState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_progress(new BusySpinner(this)), m_text(new QLabel(this)),
      m_retry(button(QStringLiteral("重新载入"), this)) {
    setObjectName(QStringLiteral("WorkbookStatusLine"));
    Fonts::apply(this, 12);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 10);
    row->setSpacing(8);
    row->addWidget(m_progress);
    row->addWidget(m_text);
    row->addStretch(1);
    row->addWidget(m_retry);

    // Unlike the navigation bar's reload, this asks for the same page with no cell to select. That
    // bar is disabled until a page exists, so after a failed first read this is the button that
    // works.
    connect(m_retry, &QPushButton::clicked, this, [this] { m_state.retry(); });
}

void WorkbookStatusLine::sync() {
    // The parts below keep their own visibility while the line is hidden, so they are set every
    // time and are right when it reappears.
    setVisible(m_state.statusVisible());
    m_progress->setVisible(m_state.busy());
    m_text->setText(m_state.statusText());
    // Set on both branches because the label keeps its last colour: a plain message that follows
    // an error would otherwise stay red.
    setColour(m_text, QPalette::WindowText,
              m_state.statusIsError() ? QColor(Qt::red)
                                      : palette().color(QPalette::PlaceholderText));
    // Offered only while there is no page and nothing is running. An error on a later read is
    // shown without it, since the navigation bar can then reload.
    m_retry->setVisible(m_state.retryOffered());
}
