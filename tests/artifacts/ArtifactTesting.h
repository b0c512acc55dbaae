/*
 * Lets ordinary tests use the asynchronous store as if it were blocking. The fixture sets up a
 * temporary tree with a support folder for the store and a project folder beside it, and its scan
 * helpers pass the library's task to await. That starts a coroutine which notes the value or
 * exception and ends a nested event loop, after which the result is returned or rethrown to the
 * test.
 */
#pragma once

#include "ArtifactLibrary.h"
#include "ProjectTree.h"
#include "WorkbookEngine.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <ostream>
#include <variant>

// GoogleTest finds this by argument-dependent lookup, so it must be in the global namespace like
// QString itself. Failed comparisons then print readable text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

namespace artifact_testing {

// The first alternative means that the task has not finished, which await detects by index 0.
template <typename T> using Outcome = std::variant<std::monostate, T, std::exception_ptr>;

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, Outcome<T>* outcome, QEventLoop* loop) {
    try {
        *outcome = co_await task;
    } catch (...) {
        *outcome = std::current_exception();
    }
    // Has no lasting effect when the loop is not running yet, so await must check the outcome
    // before entering the loop.
    loop->quit();
}

} // namespace artifact_testing

// Waits for a store task in a nested event loop and rethrows its failure here (QCoro::waitFor
// would wait for ever on a task that throws).
template <typename T> T await(QCoro::Task<T>&& task) {
    artifact_testing::Outcome<T> outcome;
    QEventLoop loop;
    auto settling = artifact_testing::settle(std::move(task), &outcome, &loop);
    // A task that finished at once has already called quit; entering the loop now would wait for
    // ever.
    if (outcome.index() == 0)
        loop.exec();
    if (auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    return std::get<T>(std::move(outcome));
}

// A store on a throw-away support folder and a project folder beside it.
class ArtifactFixture : public ::testing::Test {
protected:
    // The project folder is created before the workspace is built, because the workspace id
    // depends on the resolved path.
    ArtifactFixture()
        : library(tree.path(QStringLiteral("support"))),
          workspace(ArtifactWorkspace::forProject(QStringLiteral("alice"),
                                                  tree.folder(QStringLiteral("project")))) {}

    QString project(const QString& relative = QString()) const {
        return relative.isEmpty() ? tree.path(QStringLiteral("project"))
                                  : tree.path(QStringLiteral("project/") + relative);
    }
    QString put(const QString& relative, const QByteArray& bytes = "content") const {
        return tree.file(QStringLiteral("project/") + relative, bytes);
    }
    // Works out the path without creating anything, so tests may use it to check that a file is
    // absent.
    QString history(const QString& relative = QString()) const {
        const QString folder = library.workspaceFolder(workspace);
        return relative.isEmpty() ? folder : folder + u'/' + relative;
    }

    ArtifactLibrary::Inventory scan(const std::optional<QString>& reason = std::nullopt,
                                    std::stop_token stop = {}) {
        return await(library.scan(workspace, reason, stop));
    }

    // The failure sentence of a scan, or "" when it succeeded.
    QString scanFailure(const std::optional<QString>& reason) {
        try {
            scan(reason);
            return {};
        } catch (const WorkbookEngine::Failure& failure) {
            return failure.message();
        }
    }

    // The pointer leads into the inventory passed in. For a temporary it is valid only until the
    // end of the full expression, so a caller that keeps it must keep the inventory too.
    static const ArtifactLibrary::Item* find(const ArtifactLibrary::Inventory& inventory,
                                             const QString& path) {
        for (const auto& item : inventory.items) {
            if (item.path == path)
                return &item;
        }
        return nullptr;
    }

    // Sorted for comparison regardless of scan order; tests about the order read the items
    // directly.
    static QStringList paths(const ArtifactLibrary::Inventory& inventory) {
        QStringList list;
        for (const auto& item : inventory.items)
            list.append(item.path);
        list.sort();
        return list;
    }

    // Declared first because the other two are built from its paths; it is also destroyed last,
    // after the library.
    ProjectTree tree;
    ArtifactLibrary library;
    ArtifactWorkspace workspace;
};

// A file that cannot be opened marks the test as failed and gives empty bytes.
inline QByteArray contents(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}
