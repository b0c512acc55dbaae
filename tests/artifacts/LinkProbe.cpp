// Resolves one link as the user running it and prints the outcome, so a test running as root can
// judge a file through another user's permissions.
#include "ProjectArtifact.h"

#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    try {
        const ProjectArtifact artifact = ProjectArtifact::resolve(
            QString::fromUtf8(argv[1]), QUrl::fromLocalFile(QString::fromUtf8(argv[2])));
        std::printf("ok %s\n", artifact.url.toLocalFile().toUtf8().constData());
    } catch (const ProjectArtifact::Failure& failure) {
        std::printf("failure %d\n", int(failure.which()));
    }
    return 0;
}
