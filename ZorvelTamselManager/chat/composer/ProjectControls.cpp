/*
 * Fills two pickers, reasoning effort and context window, from the catalog entry of the selected
 * model and writes the user's picks back to ManagerModel. All display work goes through sync(),
 * which reads the stored options, rebuilds the row lists, refills the pickers and rewrites the
 * title and note. The constructor, three model signals, a palette change and an accepted pick all
 * end there. A picker's index has meaning only against the row list built by the same sync, so the
 * two must change together.
 */
#include "ProjectControls.h"

#include "ChatColors.h"
#include "ChatView.h"
#include "Fonts.h"
#include "ManagerModel.h"
#include "PlainText.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString modelDefault = QStringLiteral("模型默认");
const QString separator = QStringLiteral(" · ");

// Fills a picker with `texts` and selects `current` without reporting it as the user's choice.
void fill(QComboBox* picker, const QStringList& texts, int current) {
    // Clearing, adding and selecting would each emit change signals from the picker; they stay
    // blocked until this function returns.
    const QSignalBlocker quiet(picker);
    QStringList shown;
    for (int i = 0; i < picker->count(); ++i)
        shown.append(picker->itemText(i));
    // An unchanged list is left alone, so a sync that only moves the selection does not tear down
    // the rows.
    if (shown != texts) {
        picker->clear();
        picker->addItems(texts);
    }
    // Set even when the rows stayed, since the stored option can change on its own, and clear()
    // drops the old selection.
    picker->setCurrentIndex(current);
}

} // namespace

ProjectControls::ProjectControls(ChatView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ProjectControls"));
    setFixedWidth(width);
    Fonts::apply(this, 13);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_title = PlainText::label(QString(), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(Fonts::ui(13, QFont::DemiBold));
    column->addWidget(m_title);

    auto* pickers = new QFormLayout;
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->setHorizontalSpacing(10);
    pickers->setVerticalSpacing(12);
    pickers->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_effort = new QComboBox(this);
    m_effort->setObjectName(QStringLiteral("effort"));
    m_effort->setAccessibleName(QStringLiteral("思考程度"));
    pickers->addRow(PlainText::label(QStringLiteral("思考程度"), this), m_effort);
    m_window = new QComboBox(this);
    m_window->setObjectName(QStringLiteral("window"));
    m_window->setAccessibleName(QStringLiteral("上下文窗口"));
    pickers->addRow(PlainText::label(QStringLiteral("上下文窗口"), this), m_window);
    column->addLayout(pickers);

    m_note = PlainText::label(QString(), this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setFont(Fonts::ui(11));
    m_note->setWordWrap(true);
    column->addWidget(m_note);

    // QComboBox emits activated only for a user's pick, not for setCurrentIndex, so the selection
    // made by sync() cannot come back here as a choice.
    connect(m_effort, &QComboBox::activated, this, &ProjectControls::chooseEffort);
    connect(m_window, &QComboBox::activated, this, &ProjectControls::chooseWindow);
    ManagerModel& model = view.model();
    connect(&model, &ManagerModel::selectedModelChanged, this, &ProjectControls::sync);
    connect(&model, &ManagerModel::modelControlsChanged, this, &ProjectControls::sync);
    connect(&model, &ManagerModel::projectPreferencesChanged, this, &ProjectControls::sync);
    // The signals report later changes only; this call gives the empty pickers and labels their
    // first content.
    sync();
}

QList<ProjectControls::EffortRow>
ProjectControls::effortRows(const std::optional<ModelControls>& controls) {
    QString first = modelDefault;
    // With a default level of "medium" the row reads "模型默认 · medium", but its value stays empty:
    // choosing it stores no effort instead of fixing the level shown.
    if (controls && controls->default_reasoning_level)
        first += separator + *controls->default_reasoning_level;
    QList<EffortRow> rows = {{first, std::nullopt}};
    if (controls) {
        for (const QString& effort : controls->efforts())
            rows.append({effort, effort});
    }
    return rows;
}

QList<ProjectControls::WindowRow>
ProjectControls::windowRows(const std::optional<ModelControls>& controls, const QLocale& locale) {
    QString first = modelDefault;
    if (controls && controls->context_window)
        first += separator + locale.toString(*controls->context_window);
    QList<WindowRow> rows = {{first, std::nullopt}};
    if (controls) {
        // Only the text is grouped by locale. The row keeps the plain number, and sync() compares
        // that number, so another locale never affects which row is selected.
        for (qint64 window : controls->windows())
            rows.append({locale.toString(window) + QStringLiteral(" tokens"), window});
    }
    return rows;
}

QString ProjectControls::note(bool hasControls) {
    return hasControls
               ? QStringLiteral("下次项目请求或新开的原生会话生效。单次文件送审仍受网关限制。")
               : QStringLiteral("安装 Codex CLI 后可读取模型支持的档位。");
}

std::optional<ModelControls> ProjectControls::controls() const {
    const ManagerModel& model = m_view.model();
    const auto found = model.modelControls().constFind(model.selectedModel());
    if (found == model.modelControls().constEnd())
        return std::nullopt;
    return *found;
}

void ProjectControls::sync() {
    const ManagerModel& model = m_view.model();
    const std::optional<ModelControls> entry = controls();
    // A choice writes the whole struct back, so this copy must be fresh: a stale one would
    // overwrite the other picker's field with an old value.
    m_options = model.projectOptions();
    m_effortRows = effortRows(entry);
    m_windowRows = windowRows(entry);

    m_title->setText(model.selectedModel());
    QStringList texts;
    // Row 0 is the fallback. With rows default, "low", "high", a stored "high" selects 2 and no
    // stored effort matches row 0. A stored level the model does not offer also shows row 0, and
    // the stored option is not altered here.
    int current = 0;
    for (qsizetype i = 0; i < m_effortRows.size(); ++i) {
        texts.append(m_effortRows.at(i).text);
        if (m_effortRows.at(i).effort == m_options.effort)
            current = int(i);
    }
    fill(m_effort, texts, current);
    texts.clear();
    current = 0;
    for (qsizetype i = 0; i < m_windowRows.size(); ++i) {
        texts.append(m_windowRows.at(i).text);
        if (m_windowRows.at(i).window == m_options.window)
            current = int(i);
    }
    fill(m_window, texts, current);

    m_note->setText(note(entry.has_value()));
    // The muted colour is worked out from the current theme and set on the label itself, so it has
    // to be set again whenever the theme changes.
    QPalette muted = m_note->palette();
    muted.setColor(QPalette::WindowText, ChatColors::of(this).mutedForeground);
    m_note->setPalette(muted);
}

void ProjectControls::chooseEffort(int index) {
    // The index comes from the picker but is looked up in the rows of the last sync; one outside
    // them is dropped without storing anything.
    if (index < 0 || index >= m_effortRows.size())
        return;
    ProjectOptions options = m_options;
    options.effort = m_effortRows.at(index).effort;
    m_view.model().setProjectOptions(options);
    // The model announces no change of the stored options.
    sync();
}

void ProjectControls::chooseWindow(int index) {
    if (index < 0 || index >= m_windowRows.size())
        return;
    ProjectOptions options = m_options;
    options.window = m_windowRows.at(index).window;
    m_view.model().setProjectOptions(options);
    sync();
}

void ProjectControls::changeEvent(QEvent* event) {
    // Renews the note's colour. The palette that sync() sets belongs to the label, so it does not
    // raise this event on the widget again.
    if (event->type() == QEvent::PaletteChange)
        sync();
    QWidget::changeEvent(event);
}
