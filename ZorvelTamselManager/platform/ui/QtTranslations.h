#pragma once

class QCoreApplication;

namespace QtTranslations {

// Qt's own texts (file panels, standard buttons, network and file errors) and formats in
// Simplified Chinese, matching the rest of the interface whatever the system's language. Returns
// false when the translation files are not installed; Qt then keeps its English texts.
bool installChinese(QCoreApplication& application);

} // namespace QtTranslations
