/*
 * Gives the management tests a view on a real model whose state they set directly, with every
 * requested action written to a list instead of carried out. A test arranges the model, calls
 * show(), presses buttons by title and reads calls and backs. The model reports its changes to the
 * view through events, so settle() comes between a change and a check. Settings, model and view
 * depend on one another in that order.
 */
#pragma once

#include "AccountPanel.h"
#include "IntegrationPanel.h"
#include "ManagerActions.h"
#include "ManagerButtons.h"
#include "ManagerModel.h"
#include "ModelServices.h"
#include "ManagerToolbar.h"
#include "ManagerView.h"
#include "RecordingDesktop.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>

// The central model with the setters its own lifecycle and operations use, for arranging a state.
class PagesModel : public ManagerModel {
public:
    explicit PagesModel(QSettings* defaults) : ManagerModel(modelServices(defaults)) {}
    using ManagerModel::setAccountName;
    using ManagerModel::setAccountState;
    using ManagerModel::setBalance;
    using ManagerModel::setBusy;
    using ManagerModel::setDesktopAvailable;
    using ManagerModel::setImportedModel;
    using ManagerModel::setInstallation;
    using ManagerModel::setIsInstalled;
    using ManagerModel::setModels;
    using ManagerModel::setStatus;

    // Leaving out the balance clears an earlier one, so the result is "signed in, balance not
    // known yet".
    void signIn(const QString& name, const std::optional<QString>& balance = std::nullopt) {
        setAccountName(name);
        setAccountState(AccountState::signedIn);
        setBalance(balance);
    }
    void signOut() {
        setAccountName(std::nullopt);
        setAccountState(AccountState::signedOut);
        setBalance(std::nullopt);
    }
    // The text and the flag are separate facts in the model, and the card reads both, so both are
    // set.
    void installed(const QString& label = QStringLiteral("官方 Codex CLI 0.175.0")) {
        setInstallation(label);
        setIsInstalled(true);
    }
};

// Every press, as the call it asked for.
class RecordingActions : public ManagerActions {
public:
    explicit RecordingActions(QStringList* calls) : m_calls(calls) {}
    void installCodex() override { m_calls->append(QStringLiteral("installCodex")); }
    void importCodex() override { m_calls->append(QStringLiteral("importCodex")); }
    void launchCodex() override { m_calls->append(QStringLiteral("launchCodex")); }
    void importDesktop() override { m_calls->append(QStringLiteral("importDesktop")); }
    void openDesktop() override { m_calls->append(QStringLiteral("openDesktop")); }
    void refresh() override { m_calls->append(QStringLiteral("refresh")); }
    // A missing anchor is written as "-", which keeps it apart from an empty one: "showPortal:-"
    // against "showPortal:wallet".
    void showPortal(const std::optional<QString>& anchor) override {
        m_calls->append(QStringLiteral("showPortal:") + anchor.value_or(QStringLiteral("-")));
    }
    void openAgentPage() override { m_calls->append(QStringLiteral("openAgentPage")); }

private:
    // Not owned; the list has to outlive the view that holds this recorder.
    QStringList* m_calls;
};

// One management view on a model whose state the test arranges, shown in a window of its own.
class ManagerViewFixture : public ::testing::Test {
public:
    // A second call replaces the view and destroys the former one, so references from an earlier
    // call are dead afterwards. The model, calls and backs carry over. Without a way back, the
    // view gets an empty function.
    ManagerView& show(QSize size = {1140, 760}, bool withBack = true) {
        std::function<void()> back;
        if (withBack)
            back = [this] { ++backs; };
        view = std::make_unique<ManagerView>(&model, urls, back);
        view->setActions(std::make_unique<RecordingActions>(&calls));
        view->resize(size);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return *view;
    }

    // Handling one event can post another, such as a relayout after a text change, so a single
    // pass may stop short.
    static void settle() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // A visible button of the view titled `title`; null when none is showing.
    QAbstractButton* button(const QString& title) const {
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>()) {
            if (b->text() == title && b->isVisibleTo(view.get()))
                return b;
        }
        return nullptr;
    }

    // Presses `title` as a user would; fails when it is missing or cannot be pressed.
    void press(const QString& title) {
        // Needs show() first. A failed assertion leaves only this function, and the calling test
        // goes on.
        QAbstractButton* b = button(title);
        ASSERT_TRUE(b) << title.toStdString() << " is not shown";
        ASSERT_TRUE(b->isEnabled()) << title.toStdString() << " is disabled";
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }

    // Members are built from here down and destroyed in reverse: the model opens these settings,
    // and the view, being last, goes before the model, the opener and the list it uses.
    TempSettings settings;
    PagesModel model{settings.open()};
    RecordingUrlOpener urls;
    QStringList calls;
    int backs = 0;
    std::unique_ptr<ManagerView> view;
};
