// A completed response's payload as the gateway sends it: any bytes at all. The items found are
// sent back to the gateway byte for byte, so the strict scanner that finds them and the JSON
// reader that reads them must agree. Properties: when items are found, the whole payload is JSON
// whose "response"."output" holds as many objects, each item's bytes read as that same object,
// and every item can be asked for its call without a crash.

#include "FuzzCheck.h"
#include "ToolOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray payload =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QList<ToolOutputItem>> items = ToolOutput::completed(payload);
    if (!items)
        return 0;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonArray output = document.object()
                                  .value(QStringLiteral("response"))
                                  .toObject()
                                  .value(QStringLiteral("output"))
                                  .toArray();
    FUZZ_CHECK(output.size() == items->size());
    for (qsizetype i = 0; i < items->size(); ++i) {
        const ToolOutputItem& item = items->at(i);
        QJsonParseError itemError;
        const QJsonDocument itself = QJsonDocument::fromJson(item.raw, &itemError);
        FUZZ_CHECK(itemError.error == QJsonParseError::NoError && itself.isObject());
        FUZZ_CHECK(itself.object() == item.object);
        FUZZ_CHECK(output.at(i).toObject() == item.object);
        (void)ToolOutput::call(item.object);
    }
    return 0;
}
