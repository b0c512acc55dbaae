/*
 * Maps the two appearance flags to fixed colours; each call builds its colour anew and nothing is
 * stored.
 */
#include "ManagerColors.h"

namespace {

// The light colour comes before the dark one; both have the same type, so swapping them still
// compiles.
QColor pick(bool dark, QColor light, QColor darkColour) {
    return dark ? darkColour : light;
}

} // namespace

QColor ManagerColors::canvas() const {
    return pick(dark, {246, 247, 249}, {23, 25, 30});
}

QColor ManagerColors::accent() const {
    return pick(dark, {53, 75, 150}, {182, 197, 255});
}

QColor ManagerColors::ink() const {
    return pick(dark, {25, 27, 31}, {241, 242, 244});
}

QColor ManagerColors::line() const {
    // Increased contrast moves the line away from the canvas in both modes: darker on light, 224
    // to 144 in red, and lighter on dark, 60 to 119.
    if (highContrast)
        return pick(dark, {144, 149, 160}, {119, 123, 133});
    return pick(dark, {224, 226, 231}, {60, 63, 69});
}

QColor ManagerColors::iconTile() const {
    return pick(dark, {237, 240, 247}, {48, 53, 70});
}

QColor ManagerColors::muted() const {
    if (highContrast)
        return pick(dark, {54, 59, 68}, {224, 226, 230});
    return pick(dark, {86, 92, 104}, {181, 184, 192});
}

QColor ManagerColors::positive() const {
    return pick(dark, {38, 124, 69}, {125, 220, 156});
}

QColor ManagerColors::action() const {
    return pick(dark, {52, 70, 139}, {73, 90, 170});
}

QColor ManagerColors::selection() const {
    return pick(dark, {228, 231, 237}, {54, 57, 65});
}

QColor ManagerColors::cardFill() const {
    return pick(dark, {255, 255, 255}, {32, 35, 42});
}
