// Saves one copy as the user running it and prints the outcome, so a test running as root can
// save into a folder through another user's permissions.
#include "ArtifactCopy.h"
#include "WorkbookEngine.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    try {
        ArtifactCopy::save(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
        std::printf("ok\n");
    } catch (const WorkbookEngine::Failure& failure) {
        std::printf("failure %s\n", failure.message().toUtf8().constData());
    }
    return 0;
}
