#pragma once

#include "WorkbookBuilderForm.h"
#include "WorkbookEngine.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

// The sheet in which the user asks for a chart or a pivot table over a range of the sheet shown.
// "生成" closes the sheet and then hands the request, exactly as typed, to `submit`; "取消" and
// Escape close it with nothing sent. The workbook helper judges the range and columns.
class WorkbookBuilderDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int formWidth = 420;

    WorkbookBuilderDialog(WorkbookBuilderForm form,
                          std::function<void(const WorkbookEngine::Request&)> submit,
                          QWidget* parent);

    const WorkbookBuilderForm& form() const { return m_form; }
    QLineEdit* rangeField() const { return m_range; }
    QComboBox* formatPicker() const { return m_format; }
    QLineEdit* groupField() const { return m_group; }
    QLineEdit* measureField() const { return m_measure; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* generateButton() const { return m_generate; }

private:
    void sync();
    void generate();

    WorkbookBuilderForm m_form;
    std::function<void(const WorkbookEngine::Request&)> m_submit;
    QLineEdit* m_range;
    QComboBox* m_format;
    QLineEdit* m_group = nullptr;
    QLineEdit* m_measure = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_generate;
};
