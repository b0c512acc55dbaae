#pragma once

#include <QString>

// The application's own folder in the user's data folder ("Zorvel Tamsel Manager"), where the
// agent profile, the chat history and the artifact library keep their sub-folders. Asked once, at
// the application's start; everything below is handed the folder.
namespace SupportFolder {

QString standard();

} // namespace SupportFolder
