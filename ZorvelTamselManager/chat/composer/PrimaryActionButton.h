#pragma once

#include "PrimaryAction.h"

#include <QAbstractButton>

class ChatView;
class QShortcut;

// The composer's main button, drawn as a blue pill with its title and symbol. Its variant,
// enabled state, help text and the Ctrl+Return shortcut of the send variant follow the two
// models (`PrimaryAction::choose`); pressing it calls the variant's operation.
class PrimaryActionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PrimaryActionButton(ChatView& view, QWidget* parent = nullptr);

    const PrimaryAction::Variant& variant() const { return m_variant; }

    // Measures of the pill.
    static constexpr int pillHeight = 31;
    static constexpr int pillPadding = 13;
    static constexpr int labelSpacing = 8;
    static constexpr qreal cornerRadius = 9;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void perform();

    ChatView& m_view;
    PrimaryAction::Variant m_variant;
    QShortcut* m_shortcut;
};
