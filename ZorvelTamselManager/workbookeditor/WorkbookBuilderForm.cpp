/*
 * Prepares the fields of the chart and pivot form and turns them into a request. open() fills them
 * from the highlighted range and proposes group and measure columns from its leading letters.
 * canSubmit() looks only for something other than blanks in the range, and request() copies the
 * fields unchanged.
 */
#include "WorkbookBuilderForm.h"

#include "WorkbookAddress.h"

WorkbookBuilderForm WorkbookBuilderForm::open(Builder operation, const QString& sheet,
                                              const std::optional<QString>& highlightedRange) {
    WorkbookBuilderForm form;
    form.operation = operation;
    form.sheet = sheet;
    form.range = highlightedRange.value_or(QString());
    form.format = operation == Builder::pivot ? QStringLiteral("sum") : QStringLiteral("column");
    // The leading capitals name the range's first column: C2:D9 gives column 3, hence group C and
    // measure D, the column after it.
    qsizetype letters = 0;
    while (letters < form.range.size() && form.range[letters] >= u'A' &&
           form.range[letters] <= u'Z')
        ++letters;
    const qint64 first = WorkbookAddress::columnNumber(form.range.left(letters));
    // An empty range, or one that does not begin with one to three capitals, falls back to A and
    // B.
    if (first == 0) {
        form.group = QStringLiteral("A");
        form.measure = QStringLiteral("B");
    } else {
        form.group = form.range.left(letters);
        form.measure = WorkbookAddress::columnName(first + 1);
    }
    return form;
}

QString WorkbookBuilderForm::rawValue(Builder operation) {
    return operation == Builder::pivot ? QStringLiteral("pivot") : QStringLiteral("chart");
}

QString WorkbookBuilderForm::title(Builder operation) {
    return operation == Builder::pivot ? QStringLiteral("创建数据透视表")
                                       : QStringLiteral("插入图表");
}

bool WorkbookBuilderForm::canSubmit() const {
    qsizetype start = 0;
    qsizetype end = range.size();
    // The trimmed bounds serve this test alone; the range is sent with any blanks around it.
    auto blank = [](QChar ch) { return ch == u' ' || ch == u'\t'; };
    while (start < end && blank(range[start]))
        ++start;
    while (end > start && blank(range[end - 1]))
        --end;
    return start < end;
}

WorkbookEngine::Request WorkbookBuilderForm::request() const {
    // kind carries the form's format here, whereas a cell edit puts the kind of the cell's content
    // there.
    return WorkbookEngine::Request{.operation = rawValue(operation),
                                   .sheet = sheet,
                                   .kind = format,
                                   .range = range,
                                   .group = group,
                                   .measure = measure,
                                   .row = 1,
                                   .column = 1};
}
