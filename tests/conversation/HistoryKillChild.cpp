// Writes one account's history over and over, alternating between two versions, until it is
// killed. Used to show that a save cut off at any moment leaves a whole file behind.
#include "HistorySamples.h"
#include "HistoryStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    const QList<ChatThread> versions[] = {HistorySamples::make(QStringLiteral("A"), 60, 40),
                                          HistorySamples::make(QStringLiteral("B"), 60, 41)};
    int current = 0;
    HistoryStore store(QString::fromLocal8Bit(argv[1]), [&] { return versions[current]; });
    store.setOwner(QStringLiteral("kill-test"));
    for (;;) {
        store.markChanged();
        store.persist();
        store.waitForWrites();
        std::fputs("written\n", stdout);
        std::fflush(stdout);
        current = 1 - current;
    }
}
