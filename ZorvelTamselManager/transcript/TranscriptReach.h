#pragma once

#include <QRect>

class QWidget;

// Which parts of a long answer have views. A message and a table build views for what lies
// within one reach of the visible part of their window and let go of what lies beyond three, so
// an answer of any length costs about the same to draw and to extend, and scrolling back and
// forth does not build the same views over and over.
namespace TranscriptReach {

// The part of `widget` inside every widget around it, up to its window, in its own coordinates.
QRect visiblePart(const QWidget* widget);

// One reach: the window's height, at least 200.
int of(const QWidget* widget);

// Whether the band from `top` to `bottom` (exclusive) lies within `reaches` reaches of
// `visible`. Nothing is near an empty visible part.
bool near(const QRect& visible, int reach, int top, int bottom, int reaches);

} // namespace TranscriptReach
