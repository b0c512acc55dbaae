#pragma once

#include <QWidget>

class BusySpinner;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WorkbookEditorState;

// The rows around the workbook editor's grid. Each reads the editor's state in `sync()` and
// sends the user's input straight to it; none keeps state of its own.

// The sheet picker and the buttons that open the chart form, the pivot form and the preview.
class WorkbookToolbar : public QWidget {
    Q_OBJECT
public:
    explicit WorkbookToolbar(WorkbookEditorState& state, QWidget* parent = nullptr);
    void sync();

    QComboBox* sheetPicker() const { return m_sheets; }
    QPushButton* chartButton() const { return m_chart; }
    QPushButton* pivotButton() const { return m_pivot; }
    QPushButton* previewButton() const { return m_preview; }

signals:
    void chartRequested();
    void pivotRequested();
    void previewRequested();

private:
    WorkbookEditorState& m_state;
    QLabel* m_sheetLabel;
    QComboBox* m_sheets;
    QPushButton* m_chart;
    QPushButton* m_pivot;
    QPushButton* m_preview;
};

// The address field with its "定位", the content kind, the content and "保存单元格".
class WorkbookEditBar : public QWidget {
    Q_OBJECT
public:
    explicit WorkbookEditBar(WorkbookEditorState& state, QWidget* parent = nullptr);
    void sync();

    QLineEdit* addressField() const { return m_address; }
    QPushButton* jumpButton() const { return m_jump; }
    QComboBox* kindPicker() const { return m_kind; }
    QLineEdit* contentField() const { return m_content; }
    QPushButton* saveButton() const { return m_save; }

private:
    WorkbookEditorState& m_state;
    QLineEdit* m_address;
    QPushButton* m_jump;
    QComboBox* m_kind;
    QLineEdit* m_content;
    QPushButton* m_save;
};

// Paging through the sheet, the range text and its button, and "重新载入".
class WorkbookNavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit WorkbookNavigationBar(WorkbookEditorState& state, QWidget* parent = nullptr);
    void sync();

    QPushButton* upButton() const { return m_up; }
    QPushButton* downButton() const { return m_down; }
    QPushButton* leftButton() const { return m_left; }
    QPushButton* rightButton() const { return m_right; }
    QLabel* rangeLabel() const { return m_range; }
    QPushButton* rangeButton() const { return m_rangeButton; }
    QPushButton* reloadButton() const { return m_reload; }

private:
    WorkbookEditorState& m_state;
    QPushButton* m_up;
    QPushButton* m_down;
    QPushButton* m_left;
    QPushButton* m_right;
    QLabel* m_range;
    QPushButton* m_rangeButton;
    QPushButton* m_reload;
};

// Progress, the failure in red or the last save's result, and the retry after a failed first
// read. Hidden while there is nothing to say.
class WorkbookStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit WorkbookStatusLine(WorkbookEditorState& state, QWidget* parent = nullptr);
    void sync();

    BusySpinner* progress() const { return m_progress; }
    QLabel* textLabel() const { return m_text; }
    QPushButton* retryButton() const { return m_retry; }

private:
    WorkbookEditorState& m_state;
    BusySpinner* m_progress;
    QLabel* m_text;
    QPushButton* m_retry;
};
