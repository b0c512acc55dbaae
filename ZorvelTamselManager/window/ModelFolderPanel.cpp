/*
 * Turns a folder request into one for the open panel and passes back a local path; an empty or
 * multiple choice, or a URL that is no local file, becomes nullopt.
 */
#include "ModelFolderPanel.h"

void ModelFolderPanel::present(Request request, std::function<void(std::optional<QString>)> done) {
    OpenPanelRequest open;
    open.folders = true;
    open.files = false;
    open.multiple = false;
    open.confirm = request.button;
    open.title = request.title;
    if (request.start)
        open.start = QUrl::fromLocalFile(*request.start);
    m_panel.open(open, [done = std::move(done)](const QList<QUrl>& chosen) {
        if (chosen.size() == 1 && chosen.first().isLocalFile())
            done(chosen.first().toLocalFile());
        else
            done(std::nullopt);
    });
}
