#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// One event of the gateway's Responses-style stream, decoded strictly: a known key with a value of
// the wrong type refuses the whole event, null counts as absent, indices must be whole numbers.
// Keys that are not listed are ignored.
struct ServerEvent {
    // One content part of an output item.
    struct Part {
        QString type;
        std::optional<QString> text;
        std::optional<QString> refusal;

        bool operator==(const Part&) const = default;
    };

    // One output item.
    struct Item {
        QString type;
        std::optional<QString> id;
        std::optional<QList<Part>> content;

        // The visible text: the "output_text" parts' text and the "refusal" parts' refusal, in
        // order, joined without a separator.
        QString answer() const;

        bool operator==(const Item&) const = default;
    };

    // The response carried by completion events.
    struct Response {
        std::optional<QList<Item>> output;

        bool operator==(const Response&) const = default;
    };

    QString type;
    std::optional<QString> delta;
    std::optional<QString> text;
    std::optional<QString> refusal;
    std::optional<QString> item_id;
    std::optional<qint64> output_index;
    std::optional<qint64> content_index;
    std::optional<Item> item;
    std::optional<Response> response;

    // Texts that come again in every event of a stream (the item identifier), kept from one
    // event to the next so that a repeat is not decoded again. One per stream; optional.
    struct Recent {
        QByteArray itemIdBytes;
        QString itemId;
    };

    // The payload of one "data:" line; nullopt when it is not JSON or not an event of this shape.
    static std::optional<ServerEvent> decode(QByteArrayView payload, Recent* recent = nullptr);

    bool operator==(const ServerEvent&) const = default;
};
