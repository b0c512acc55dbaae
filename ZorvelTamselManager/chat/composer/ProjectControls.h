#pragma once

#include "ModelControls.h"
#include "ProjectOptions.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <optional>

class ChatView;
class QComboBox;
class QLabel;

// The project-controls popover's content: for the selected model, the reasoning effort and the
// context window that project tasks pass to the agent. It keeps nothing of its own: each choice
// goes straight to `ManagerModel::setProjectOptions` with the other field as last read, and the
// pickers then show the stored, checked values.
class ProjectControls : public QWidget {
    Q_OBJECT
public:
    explicit ProjectControls(ChatView& view, QWidget* parent = nullptr);

    // One picker row: its text and the choice it stands for (none: the model's default).
    struct EffortRow {
        QString text;
        std::optional<QString> effort;
        bool operator==(const EffortRow&) const = default;
    };
    struct WindowRow {
        QString text;
        std::optional<qint64> window;
        bool operator==(const WindowRow&) const = default;
    };
    // The default row first (with the catalog's default level or window when it has one), then
    // the catalog's offers in their order; only the default row without a catalog entry.
    static QList<EffortRow> effortRows(const std::optional<ModelControls>& controls);
    // Numbers are grouped as the user's own locale groups them: the application's default
    // locale is the interface's language, not the user's.
    static QList<WindowRow> windowRows(const std::optional<ModelControls>& controls,
                                       const QLocale& locale = QLocale::system());
    static QString note(bool hasControls);

    static constexpr int width = 320;

    QComboBox* effortPicker() const { return m_effort; }
    QComboBox* windowPicker() const { return m_window; }
    QLabel* title() const { return m_title; }
    QLabel* noteLabel() const { return m_note; }

public slots:
    void sync();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::optional<ModelControls> controls() const;
    void chooseEffort(int index);
    void chooseWindow(int index);

    ChatView& m_view;
    QLabel* m_title;
    QComboBox* m_effort;
    QComboBox* m_window;
    QLabel* m_note;
    QList<EffortRow> m_effortRows;
    QList<WindowRow> m_windowRows;
    ProjectOptions m_options; // as read by the last sync
};
