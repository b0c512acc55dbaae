#pragma once

#include "IntegrationRules.h"
#include "ManagerCard.h"

#include <QMap>

class ManagerActions;
class ManagerButton;
class ManagerModel;
class QComboBox;
class QLabel;

// The card that connects the account to the Codex CLI or the desktop application: which one
// (the destination picker), whether it is installed, which model is used, what was imported,
// a notice, and the one group of actions that the state allows. It holds no state of its own:
// the destination belongs to the view, everything else is read from the model on sync().
class IntegrationPanel : public Card {
    Q_OBJECT
public:
    IntegrationPanel(ManagerModel& model, ManagerActions& actions, QWidget* parent = nullptr);

    // Shows `facts`; the destination among them is the view's.
    void sync(const IntegrationRules::Facts& facts);

    // The button of `action`, shown or not (tests).
    ManagerButton* button(IntegrationRules::Action action) const { return m_buttons.value(action); }
    QComboBox* modelPicker() const { return m_modelPicker; }
    bool actionsOnOneLine() const;

signals:
    // The user picked a destination in the segmented control.
    void destinationChosen(Destination destination);

private:
    void press(IntegrationRules::Action action);

    ManagerModel& m_model;
    ManagerActions& m_actions;
    QLabel* m_tileSymbol;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_installed;
    QWidget* m_notInstalled;
    QWidget* m_picker;
    QLabel* m_installation;
    QComboBox* m_modelPicker;
    QLabel* m_modelWaiting;
    QWidget* m_scopeRow;
    QWidget* m_importedRow;
    QWidget* m_importedMark;
    QLabel* m_importedModel;
    QLabel* m_notImported;
    QWidget* m_notice;
    QLabel* m_noticeText;
    QWidget* m_actionGroup;
    class ActionRowLayout* m_actionRow;
    QMap<IntegrationRules::Action, ManagerButton*> m_buttons;
    Destination m_destination = Destination::cli;
};
