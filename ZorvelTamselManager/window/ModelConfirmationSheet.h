#pragma once

#include "OperationServices.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

// The model's questions before an operation: a window-modal alert on the main window with the
// confirming button first. An alert closed any other way, or destroyed with its window, answers
// no.
class ModelConfirmationSheet : public ConfirmationSheet {
public:
    explicit ModelConfirmationSheet(QWidget* window) : m_window(window) {}

    bool canPresent() const override;
    void present(Request request, std::function<void(bool)> done) override;

    // The alert now shown, if any (tests).
    QMessageBox* current() const { return m_current; }

private:
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_current;
};
