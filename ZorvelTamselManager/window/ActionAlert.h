#pragma once

#include "ActionConfirmation.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QPlainTextEdit;

// The question before a window tool acts on another application: an application-modal alert
// with "取消" as its default and "允许一次", shown without waiting in a nested event loop. An
// alert closed any other way, or destroyed with its window, answers no.
class ActionAlert final : public ActionConfirmation {
public:
    // The text a field would take sits in its own area under the informative text, at least this
    // wide and at most this share of the screen high; beyond that it scrolls.
    static constexpr int proposedTextWidth = 420;
    static constexpr double proposedTextShare = 0.4;

    explicit ActionAlert(QWidget* window = nullptr) : m_window(window) {}
    void setWindow(QWidget* window) { m_window = window; }

    void ask(const ActionQuestion& question, std::function<void(bool)> answer) override;

    // The alert now shown, if any, and the area of its proposed text (tests).
    QMessageBox* current() const { return m_current; }
    QPlainTextEdit* proposedText() const;

private:
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_current;
};
