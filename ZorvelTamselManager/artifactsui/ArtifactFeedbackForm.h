#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The small sheet in which the user writes a revision request for one artifact. "带回输入框"
// (the default button) hands the trimmed comment to `submit`; "取消" and Escape close the form
// only.
class ArtifactFeedbackForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int formWidth = 440;

    ArtifactFeedbackForm(const QString& path, std::function<void(const QString&)> submit,
                         QWidget* parent);

    QPlainTextEdit* editor() const { return m_comment; }
    QPushButton* submitButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* pathLabel() const { return m_path; }

private:
    void sync();
    void send();

    std::function<void(const QString&)> m_submit;
    QLabel* m_path;
    QPlainTextEdit* m_comment;
    QPushButton* m_cancel;
    QPushButton* m_send;
};
