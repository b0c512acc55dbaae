// What the desktop application's configuration server prints on its standard output, one line at
// a time: a broken or hostile server's lines. Properties: every line is handled without harm; a
// line counts as the answer only when it is an object whose integer "id" is the request's and
// whose "result" is an object; a user layer is only ever the one for the file asked; every
// failure carries a sentence.

#include "DesktopCodex.h"
#include "DesktopConfigServer.h"
#include "FuzzCheck.h"

#include <QJsonDocument>

#include <cstdint>

namespace {

const QString file = QStringLiteral("/home/user/.codex/config.toml");

template <typename Work> void guarded(Work work) {
    try {
        work();
    } catch (const DesktopCodex::Failure& failure) {
        FUZZ_CHECK(!failure.description().isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : bytes.split('\n')) {
        guarded([&] {
            const std::optional<QJsonObject> result = DesktopConfigServer::answer(line, 2);
            if (!result)
                return;
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            FUZZ_CHECK(message.value(QStringLiteral("id")).toInteger(0) == 2);
            FUZZ_CHECK(message.value(QStringLiteral("result")).toObject() == *result);
            guarded([&] {
                const DesktopConfigServer::Layer layer =
                    DesktopConfigServer::layerIn(*result, file);
                bool found = false;
                for (const QJsonValue& value : result->value(QStringLiteral("layers")).toArray()) {
                    const QJsonObject name = value[QStringLiteral("name")].toObject();
                    found |= name.value(QStringLiteral("type")) == QStringLiteral("user") &&
                             name.value(QStringLiteral("file")) == file &&
                             value[QStringLiteral("config")].toObject() == layer.config;
                }
                FUZZ_CHECK(found);
            });
            guarded([&] { DesktopConfigServer::confirmWrite(*result, file); });
        });
    }
    return 0;
}
