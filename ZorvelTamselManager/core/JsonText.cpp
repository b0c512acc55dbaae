/*
 * Appends text to a JSON buffer as one quoted literal, escaping byte by byte over its UTF-8 form.
 */
#include "JsonText.h"

void JsonText::appendString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            // Bytes from 0x80 up pass unchanged, which keeps multi-byte characters whole; the
            // unsigned cast above stops them from counting as below 0x20. Byte 0x1B has the digits
            // 1 and b.
            if (c < 0x20)
                out.append("\\u00").append(hex[c >> 4]).append(hex[c & 0xF]);
            else
                out.append(byte);
        }
    }
    out.append('"');
}
