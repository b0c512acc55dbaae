// A comma-separated file the user keeps among their artifacts: any bytes at all. Properties: the
// page keeps to its limits, a smaller page is the start of a larger one (fewer records are the
// first records, fewer columns the first fields), and nothing reads outside the input.

#include "CsvPage.h"
#include "FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QStringList> page = CsvPage::read(bytes, 40, 16);
    FUZZ_CHECK(page.size() <= 40);
    for (const QStringList& record : page)
        FUZZ_CHECK(!record.isEmpty() && record.size() <= 16);

    const QList<QStringList> fewerRecords = CsvPage::read(bytes, 3, 16);
    FUZZ_CHECK(fewerRecords == page.mid(0, 3));

    const QList<QStringList> fewerColumns = CsvPage::read(bytes, 40, 2);
    FUZZ_CHECK(fewerColumns.size() == page.size());
    for (qsizetype r = 0; r < page.size(); ++r)
        FUZZ_CHECK(fewerColumns.at(r) == page.at(r).mid(0, 2));

    FUZZ_CHECK(CsvPage::read(bytes, 0, 16).isEmpty() && CsvPage::read(bytes, 40, 0).isEmpty());
    return 0;
}
