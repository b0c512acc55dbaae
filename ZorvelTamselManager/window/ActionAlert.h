#pragma once

#include "ActionConfirmation.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

// The question before a window tool acts on another application: an application-modal alert
// with "取消" as its default and "允许一次", shown without waiting in a nested event loop. An
// alert closed any other way, or destroyed with its window, answers no.
class ActionAlert final : public ActionConfirmation {
public:
    explicit ActionAlert(QWidget* window = nullptr) : m_window(window) {}
    void setWindow(QWidget* window) { m_window = window; }

    void ask(const ActionQuestion& question, std::function<void(bool)> answer) override;

    // The alert now shown, if any (tests).
    QMessageBox* current() const { return m_current; }

private:
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_current;
};
