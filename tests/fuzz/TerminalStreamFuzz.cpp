// What a program in the terminal writes: any bytes at all. Properties: no read or write outside
// the screen or the input (run it under AddressSanitizer: libvterm 0.1.4 read past unterminated
// input), the paste mode is the same whether the stream came whole or in pieces, every cell and
// row reads back within the screen, and a full reset at the end always turns bracketed paste off.
// (libvterm's own screen text is not split-invariant for every stream, so it is not compared.)

#include "FuzzCheck.h"
#include "TerminalScreen.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    TerminalScreen whole(6, 20);
    whole.feed(bytes, size);

    // The same stream in pieces whose lengths the stream's own first byte chooses.
    TerminalScreen pieces(6, 20);
    const std::size_t step = size ? 1 + data[0] % 7 : 1;
    for (std::size_t at = 0; at < size; at += step)
        pieces.feed(bytes + at, std::min(step, size - at));
    FUZZ_CHECK(whole.bracketedPaste() == pieces.bracketedPaste());

    FUZZ_CHECK(whole.visibleRows().size() == 6);
    const TerminalScreen::Cursor cursor = whole.cursor();
    FUZZ_CHECK(cursor.row >= 0 && cursor.row < 6 && cursor.column >= 0 && cursor.column < 20);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 20; ++column) {
            const TerminalCell cell = whole.cell(row, column);
            FUZZ_CHECK(cell.width >= 0 && cell.width <= 2);
        }
    }
    whole.resize(3, 7);
    FUZZ_CHECK(whole.visibleRows().size() == 3);
    whole.feed("\x1b"
               "c",
               2);
    FUZZ_CHECK(!whole.bracketedPaste());
    return 0;
}
