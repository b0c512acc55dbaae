#pragma once

#include "TranscriptOpeners.h"

#include <QWidget>

#include <functional>

// Stand-ins for views of other subsystems, so the frame can be built and looked at before they
// exist. Each takes exactly what the real view will be given.

// The two operations of the primary action that the models do not offer yet: the controller's
// `send()` and the model's CLI install. Until they exist, the button calls these and whoever owns
// the screen may set them; replace each call with the real operation and delete this.
struct StandInOperations {
    std::function<void()> send;
    std::function<void()> installCodex;
};

// Until the file preview sheet exists: a window-modal note naming the project file a link in an
// answer points to.
class StandInPreview : public QObject, public ArtifactPresenter {
    Q_OBJECT
public:
    explicit StandInPreview(QWidget* window);
    void present(const ProjectArtifact& artifact) override;

private:
    QWidget* m_window;
};
