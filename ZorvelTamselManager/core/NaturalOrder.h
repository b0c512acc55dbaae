#pragma once

#include <QString>
#include <QStringView>

// The one order the application lists names and paths in, as a Chinese desktop's file browser
// does: the Chinese collation (Chinese names by their pinyin, ahead of Latin letters), letters
// without regard to case, and runs of digits by their value, so "file2" comes before "file10".
// The same whatever the system's locale, since the interface is Chinese. Safe on any thread.
namespace NaturalOrder {

int compare(QStringView a, QStringView b);
inline bool less(QStringView a, QStringView b) {
    return compare(a, b) < 0;
}

} // namespace NaturalOrder
