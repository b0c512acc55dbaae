/*
 * Builds the fixed-width, window-modal form for a chart or pivot request and keeps m_form as the
 * one record of what the user has entered. The widgets are filled from m_form in the constructor,
 * and the handlers connected after that copy each edit back into it. sync() sets the generate
 * button from the form's canSubmit(). generate() turns the form into a request, closes the dialog
 * and then calls the submit callback.
 */
#include "WorkbookBuilderDialog.h"

#include "Fonts.h"
#include "PlainText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* field(const QString& text, const QString& name, QWidget* parent) {
    auto* made = new QLineEdit(text, parent);
    made->setAccessibleName(name);
    return made;
}

} // namespace

// Members are initialised in declaration order, so m_form must stay declared before m_range, whose
// text comes from it; the parameter `form` has been moved from by then. CustomizeWindowHint with
// only the title hint gives a title bar without a close button.
WorkbookBuilderDialog::WorkbookBuilderDialog(
    WorkbookBuilderForm form, std::function<void(const WorkbookEngine::Request&)> submit,
    QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_form(std::move(form)), m_submit(std::move(submit)),
      m_range(field(m_form.range, QStringLiteral("数据范围"), this)), m_format(new QComboBox(this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this)),
      m_generate(new QPushButton(QStringLiteral("生成"), this)) {
    const bool pivot = m_form.operation == WorkbookBuilderForm::Builder::pivot;
    const QString title = WorkbookBuilderForm::title(m_form.operation);
    setObjectName(QStringLiteral("WorkbookBuilderDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(formWidth);

    QLabel* heading = PlainText::label(title, this);
    heading->setFont(Fonts::ui(17, QFont::Bold));
    QLabel* hint =
        PlainText::label(QStringLiteral("范围首行使用列名。生成结果会加入新工作表。"), this);
    hint->setWordWrap(true);
    QPalette muted = hint->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    hint->setPalette(muted);

    m_range->setPlaceholderText(QStringLiteral("A1:B10"));
    auto* rows = new QFormLayout;
    rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->addRow(QStringLiteral("数据范围"), m_range);
    // Only a pivot has group and measure fields. For a chart both pointers stay null, and so do
    // the results of groupField() and measureField().
    if (pivot) {
        m_group = field(m_form.group, QStringLiteral("分组列"), this);
        m_measure = field(m_form.measure, QStringLiteral("数值列"), this);
        m_format->addItem(QStringLiteral("求和"), QStringLiteral("sum"));
        m_format->addItem(QStringLiteral("计数"), QStringLiteral("count"));
        m_format->setAccessibleName(QStringLiteral("汇总方式"));
        rows->addRow(QStringLiteral("分组列"), m_group);
        rows->addRow(QStringLiteral("数值列"), m_measure);
        rows->addRow(QStringLiteral("汇总方式"), m_format);
    } else {
        m_format->addItem(QStringLiteral("柱状图"), QStringLiteral("column"));
        m_format->addItem(QStringLiteral("折线图"), QStringLiteral("line"));
        m_format->setAccessibleName(QStringLiteral("图表类型"));
        rows->addRow(QStringLiteral("图表类型"), m_format);
    }
    // Runs before the picker's signal is connected, so m_form.format is not written back. With
    // "line" in a chart form this selects index 1; a value that matches no item gives -1 and
    // leaves the picker without a choice.
    m_format->setCurrentIndex(m_format->findData(m_form.format));

    // Push buttons in a dialog are auto-default unless told otherwise, and the cancel button would
    // then take over Return when it has the focus.
    m_cancel->setAutoDefault(false);
    m_generate->setAutoDefault(false);
    m_generate->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_generate);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(heading);
    column->addWidget(hint);
    column->addLayout(rows);
    column->addLayout(buttons);

    connect(m_range, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.range = text;
        sync();
    });
    if (m_group) {
        connect(m_group, &QLineEdit::textChanged, this,
                [this](const QString& text) { m_form.group = text; });
        connect(m_measure, &QLineEdit::textChanged, this,
                [this](const QString& text) { m_form.measure = text; });
    }
    connect(m_format, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_form.format = m_format->itemData(index).toString(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_generate, &QPushButton::clicked, this, &WorkbookBuilderDialog::generate);
    sync();
}

void WorkbookBuilderDialog::sync() {
    m_generate->setEnabled(m_form.canSubmit());
}

void WorkbookBuilderDialog::generate() {
    // The button is disabled in this case, but the check also covers a call that does not come
    // from the button.
    if (!m_form.canSubmit())
        return;
    // The form closes first; the save that follows belongs to the editor.
    const WorkbookEngine::Request request = m_form.request();
    // Copied to a local, like the request, so that nothing after accept() reads a member: the
    // dialog's owner may have it deleted on close.
    auto submit = m_submit;
    accept();
    if (submit)
        submit(request);
}
