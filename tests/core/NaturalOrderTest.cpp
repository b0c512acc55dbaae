#include "NaturalOrder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace {

QStringList sorted(QStringList names) {
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return NaturalOrder::less(a, b); });
    return names;
}

} // namespace

TEST(NaturalOrder, SortsAsAChineseFileBrowserDoes) {
    const struct {
        QStringList names;
        QStringList expected;
    } cases[] = {
        // Chinese names by pinyin, ahead of Latin ones.
        {{"b2", "张三", "B10", "a", "李四"}, {"李四", "张三", "a", "b2", "B10"}},
        // Runs of digits by value, letters without regard to case.
        {{"file10", "File3", "file2"}, {"file2", "File3", "file10"}},
        {{"v1.10", "v1.9", "v1.2"}, {"v1.2", "v1.9", "v1.10"}},
        // Inside paths too: the folder sorts before what it holds.
        {{"src/main.c", "src", "src/file10.txt", "src/file2.txt"},
         {"src", "src/file2.txt", "src/file10.txt", "src/main.c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(c.names), c.expected) << c.names.join(u' ').toStdString();
}

TEST(NaturalOrder, NamesTheCollationHoldsEqualStillGetOneOrder) {
    for (const auto& [a, b] : {std::pair{"A", "a"}, std::pair{"01", "1"}}) {
        const QString left = QString::fromUtf8(a), right = QString::fromUtf8(b);
        EXPECT_NE(NaturalOrder::compare(left, right), 0);
        EXPECT_EQ(NaturalOrder::compare(left, right), -NaturalOrder::compare(right, left));
    }
    EXPECT_EQ(NaturalOrder::compare(u"同名", u"同名"), 0);
}
