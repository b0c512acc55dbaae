#include "NaturalOrder.h"

#include <QCollator>
#include <QLocale>

int NaturalOrder::compare(QStringView a, QStringView b) {
    // A collator is not safe to share between threads; the artifact scan sorts on its worker.
    thread_local const QCollator collator = [] {
        QCollator made(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    if (const int order = collator.compare(a, b); order != 0)
        return order;
    // Names the collation holds equal ("a" and "A", "1" and "01") still get one fixed order.
    return a.compare(b);
}
