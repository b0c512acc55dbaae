#pragma once

#include "ArtifactLibrary.h"
#include "ArtifactWorkspace.h"

#include <QWidget>

#include <functional>

class ArtifactStore;

// Where the in-place workbook editor plugs into the artifacts panel. The panel builds one editor
// per selected workbook (a new one when another item is selected, the same one across a refresh
// that keeps the item). The editor saves through `store`, which tells the panel of each save, so
// the panel reloads its preview and lists the files again even when the editor is gone by then.
struct WorkbookEditorContext {
    ArtifactStore& store;
    ArtifactWorkspace workspace;
    ArtifactLibrary::Item artifact;
};

// Builds the editor as a child of `parent`. Without a factory the panel offers no "编辑工作簿".
using WorkbookEditorFactory =
    std::function<QWidget*(const WorkbookEditorContext& context, QWidget* parent)>;
