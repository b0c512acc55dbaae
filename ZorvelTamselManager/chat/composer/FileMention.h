#pragma once

#include "ChatScreenState.h"

#include <QString>

#include <optional>

// The "@" token the caret stands in: the sign ("@" or the full-width "＠"), the query typed
// after it up to the caret, and the ASCII path characters that follow the caret. The range is
// in UTF-16 code units of the draft; the query never holds white space or the tail.
struct FileMention {
    qsizetype location = 0;
    qsizetype length = 0;
    QString query;

    bool operator==(const FileMention&) const = default;

    // The token at the caret of `selection` in `text`; none for a selection of any length, a
    // caret outside the text, or when the nearest sign before the caret does not open a token
    // (it follows an ASCII letter, digit, ".", "_" or "-", as in an e-mail address, or white
    // space lies between it and the caret).
    static std::optional<FileMention> at(const EditorSelection& selection, const QString& text);
};
