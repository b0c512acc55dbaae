/*
 * Checks how the pivot and chart form is filled when it opens and what it hands to the workbook
 * engine. open derives the group and measure columns from the highlighted range, canSubmit gates
 * on the range text, and request copies the fields out. No engine runs here: the tests look at the
 * request itself.
 */
#include "WorkbookBuilderForm.h"

#include <gtest/gtest.h>

#include <QString>

using Builder = WorkbookBuilderForm::Builder;

TEST(WorkbookBuilderFormTest, OpensFromTheHighlightedRange) {
    // The measure is the column right after the group, not the last of the range: Z1:AB4 gives Z
    // and AA, where 26 + 1 carries into two letters. Without a range the columns fall back to A
    // and B.
    const struct {
        Builder operation;
        std::optional<QString> range;
        const char* wantRange;
        const char* format;
        const char* group;
        const char* measure;
    } cases[] = {
        {Builder::pivot, QStringLiteral("A2:C20"), "A2:C20", "sum", "A", "B"},
        {Builder::chart, QStringLiteral("D5:E9"), "D5:E9", "column", "D", "E"},
        {Builder::pivot, QStringLiteral("B2:D9"), "B2:D9", "sum", "B", "C"},
        {Builder::pivot, QStringLiteral("Z1:AB4"), "Z1:AB4", "sum", "Z", "AA"},
        {Builder::chart, QStringLiteral("AZ3:BA9"), "AZ3:BA9", "column", "AZ", "BA"},
        {Builder::chart, std::nullopt, "", "column", "A", "B"},
        {Builder::pivot, std::nullopt, "", "sum", "A", "B"},
    };
    for (const auto& c : cases) {
        const auto form = WorkbookBuilderForm::open(c.operation, QStringLiteral("数据"), c.range);
        const QString label = c.range.value_or(QStringLiteral("none"));
        EXPECT_EQ(form.range, QString::fromLatin1(c.wantRange)) << label.toStdString();
        EXPECT_EQ(form.format, QString::fromLatin1(c.format)) << label.toStdString();
        EXPECT_EQ(form.group, QString::fromLatin1(c.group)) << label.toStdString();
        EXPECT_EQ(form.measure, QString::fromLatin1(c.measure)) << label.toStdString();
        EXPECT_EQ(form.sheet, QStringLiteral("数据"));
    }
}

TEST(WorkbookBuilderFormTest, GenerateNeedsARangeAndSendsItAsTyped) {
    auto form = WorkbookBuilderForm::open(Builder::pivot, QStringLiteral("Sheet1"), std::nullopt);
    // Anything but white space enables the button, even "x": the form does not judge whether the
    // text is a range.
    const struct {
        const char* range;
        bool enabled;
    } cases[] = {{"", false}, {" \t ", false}, {"  a2:c20\t", true}, {"C3:C3", true}, {"x", true}};
    for (const auto& c : cases) {
        form.range = QString::fromLatin1(c.range);
        EXPECT_EQ(form.canSubmit(), c.enabled) << c.range;
    }

    // Spaces and lower case must come out of request unchanged, since the form neither trims nor
    // normalises.
    form.range = QStringLiteral("  a2:c20\t");
    form.group = QStringLiteral(" a ");
    form.measure = QStringLiteral("c");
    form.format = QStringLiteral("count");
    const WorkbookEngine::Request request = form.request();
    EXPECT_EQ(request.operation, QStringLiteral("pivot"));
    EXPECT_EQ(request.sheet, QStringLiteral("Sheet1"));
    EXPECT_EQ(request.range, QStringLiteral("  a2:c20\t"));
    EXPECT_EQ(request.group, QStringLiteral(" a "));
    EXPECT_EQ(request.measure, QStringLiteral("c"));
    EXPECT_EQ(request.kind, QStringLiteral("count"));
    // Members the form has no field for keep their defaults: empty texts, and row and column 1.
    EXPECT_TRUE(request.path.isEmpty() && request.output.isEmpty() && request.previous.isEmpty() &&
                request.cell.isEmpty() && request.value.isEmpty());
    EXPECT_EQ(request.row, 1);
    EXPECT_EQ(request.column, 1);

    const auto chart =
        WorkbookBuilderForm::open(Builder::chart, QStringLiteral("S"), QStringLiteral("D5:E9"));
    EXPECT_EQ(chart.request().operation, QStringLiteral("chart"));
    EXPECT_EQ(chart.request().group, QStringLiteral("D"));
    EXPECT_EQ(chart.request().measure, QStringLiteral("E"));
    EXPECT_EQ(WorkbookBuilderForm::title(Builder::chart), QStringLiteral("插入图表"));
    EXPECT_EQ(WorkbookBuilderForm::title(Builder::pivot), QStringLiteral("创建数据透视表"));
}
