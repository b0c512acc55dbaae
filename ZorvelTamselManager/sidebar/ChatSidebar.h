#pragma once

#include "ChatThread.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class ManagerChat;
class ManagerModel;
class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RailButton;
class SidebarRow;

// The left rail of the chat screen: the brand, the new-conversation button (Ctrl+N), the project
// folder (project mode only), the recent or archived conversations with an archive or restore
// button on each, and the account row with the balance and the settings button. It keeps one
// piece of presentation state, whether the archived list is shown; everything else is read from
// the two models on every `sync()`, and every action goes to them.
class ChatSidebar : public QWidget {
    Q_OBJECT
public:
    ChatSidebar(ManagerModel& model, ManagerChat& chat, std::function<void()> openSettings,
                std::function<void()> focusComposer, QWidget* parent = nullptr);
    ~ChatSidebar() override;

    // The sidebar's own palette in one appearance.
    struct Colours {
        QColor ink;    // default text and symbols
        QColor panel;  // background
        QColor muted;  // headings, empty-list text, balance, secondary symbols
        QColor accent; // the selected conversation
        QColor edge;   // hairlines and outlines
        static Colours forAppearance(bool dark, bool increasedContrast = false);
    };
    Colours colours() const;

    // What the account row shows for an account name and a balance display text.
    struct AccountLabel {
        QString initial; // the name's first character in upper case; empty: the person symbol
        QString name;    // first line
        QString balance; // second line
        QString accessibleName;
        static AccountLabel of(const std::optional<QString>& name,
                               const std::optional<QString>& balance);
    };

    // The conversations of one list, in stored order: the archived ones or the others.
    static QList<ChatThread> visibleThreads(const QList<ChatThread>& threads, bool archived);

    bool showArchived() const { return m_showArchived; }

    // The controls, for assistive technology and tests.
    QAbstractButton* newChatButton() const;
    QAbstractButton* folderButton() const;
    QWidget* folderSection() const { return m_folderSection; }
    QAbstractButton* listSwitch() const;
    QAbstractButton* accountButton() const;
    QAbstractButton* settingsButton() const;
    // The list's conversations, top to bottom. Rows are built only near the visible part of the
    // list: the parts of one are null for a row not built (or not in the list).
    QList<QUuid> rowIDs() const;
    QWidget* row(const QUuid& id) const;
    QAbstractButton* titleButton(const QUuid& id) const;
    QAbstractButton* archiveButton(const QUuid& id) const;
    // The empty list's text; empty while rows are shown.
    QString emptyText() const;
    AccountLabel accountLabel() const;

public slots:
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* sectionHeading(const QString& text);
    void toggleArchived();
    void syncColours();
    void syncFolder();
    void syncRows();
    void placeRows(bool refreshAll);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void syncAccount();

    ManagerModel& m_model;
    ManagerChat& m_chat;
    std::function<void()> m_openSettings;
    std::function<void()> m_focusComposer;
    bool m_showArchived = false;

    QLabel* m_brand = nullptr;
    RailButton* m_newChat = nullptr;
    QWidget* m_folderSection = nullptr;
    QLabel* m_folderHeading = nullptr;
    RailButton* m_folder = nullptr;
    QLabel* m_listHeading = nullptr;
    QPushButton* m_switch = nullptr;
    QWidget* m_listContent = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_hairline = nullptr;
    RailButton* m_account = nullptr;
    RailButton* m_settings = nullptr;
    QHash<QUuid, SidebarRow*> m_rows;
    QList<ChatThread> m_shown; // the list's conversations
    QList<QUuid> m_order;
};
