/*
 * Checks the drawing helpers by their results: icons by the pixels they paint, fonts by the family
 * the system really picks, and user text by what a label, button or tooltip would receive. The
 * icon tests render a pixmap and pass it to one pixel counter, which reports coverage, strongest
 * alpha and pixels in a wrong colour.
 */
#include "Fonts.h"
#include "PlainText.h"
#include "Symbols.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>

namespace {

// Every symbol name the chat screen, its transcript, its sidebar and the management pages draw.
const QStringList usedNames = {
    "sidebar.left",
    "chevron.right",
    "tray.full",
    "square.and.pencil",
    "person.crop.circle",
    "slider.horizontal.3",
    "folder",
    "pencil",
    "text.magnifyingglass",
    "doc.text",
    "doc",
    "desktopcomputer",
    "globe",
    "xmark.circle",
    "xmark.circle.fill",
    "paperclip",
    "folder.badge.plus",
    "stop.fill",
    "arrow.clockwise",
    "arrow.right",
    "arrow.down.to.line",
    "arrow.up",
    "chevron.left.forwardslash.chevron.right",
    "doc.on.doc",
    "tablecells",
    "doc.text.magnifyingglass",
    "clock",
    "checkmark",
    "waveform.path",
    "terminal",
    "exclamationmark.triangle",
    "bubble.left",
    "bubble.left.fill",
    "chevron.up.chevron.down",
    "archivebox",
    "arrow.uturn.backward",
    "person",
    "gearshape",
    // The management pages.
    "chevron.left",
    "square.grid.2x2",
    "macwindow",
    "arrow.down",
    "arrow.up.right",
    "arrow.down.circle",
    "checkmark.circle",
    "info.circle",
    "plus",
};

struct Ink {
    int pixels = 0;      // with any coverage
    int wrongColour = 0; // whose colour is not the requested one
    int maxAlpha = 0;
};

Ink inkOf(const QImage& image, const QColor& colour) {
    Ink ink;
    // The format is not premultiplied, so channels can be compared with the requested colour
    // directly. Faint pixels are left out of that comparison because rounding distorts them: 200
    // at alpha 10 is stored as 8 and comes back as 204, beyond the tolerance of 3.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = argb.pixelColor(x, y);
            // A fully transparent pixel has no meaningful colour and counts as not drawn.
            if (c.alpha() == 0)
                continue;
            ++ink.pixels;
            ink.maxAlpha = std::max(ink.maxAlpha, c.alpha());
            // Un-premultiplied edges may be off by a step.
            if (c.alpha() > 128 &&
                (std::abs(c.red() - colour.red()) > 3 || std::abs(c.green() - colour.green()) > 3 ||
                 std::abs(c.blue() - colour.blue()) > 3))
                ++ink.wrongColour;
        }
    }
    return ink;
}

} // namespace

TEST(Symbols, EveryNameUsedDrawsAnIconInTheRequestedColour) {
    // Three clearly different channel values, so swapped channels would show up as a wrong colour.
    const QColor colour(35, 90, 200);
    for (const QString& name : usedNames) {
        // Stops the test at the first missing name, as the checks below need a real icon.
        ASSERT_TRUE(Symbols::has(name)) << name.toStdString();
        const QIcon icon = Symbols::icon(name, colour);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        const Ink ink = inkOf(icon.pixmap(QSize(32, 32)).toImage(), colour);
        EXPECT_GT(ink.pixels, 20) << name.toStdString() << " draws nothing";
        EXPECT_EQ(ink.maxAlpha, 255) << name.toStdString();
        EXPECT_EQ(ink.wrongColour, 0) << name.toStdString();
    }
    // The loop proves that the listed names exist; equal counts then prove that Symbols holds no
    // others. This works only while the list has no duplicates, and a new symbol must be added to
    // it as well.
    EXPECT_EQ(Symbols::names().size(), usedNames.size()) << "no name without a user";
}

TEST(Symbols, DisabledIconIsDimmedAndUnknownNameIsNull) {
    const QIcon icon = Symbols::icon(QStringLiteral("folder"), Qt::black);
    const Ink normal = inkOf(icon.pixmap(QSize(16, 16), QIcon::Normal).toImage(), Qt::black);
    const Ink disabled = inkOf(icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage(), Qt::black);
    EXPECT_EQ(normal.maxAlpha, 255);
    // Even the strongest pixel must be below half opacity, whereas the normal icon reaches full
    // opacity.
    EXPECT_LT(disabled.maxAlpha, 128);
    EXPECT_FALSE(Symbols::has(QStringLiteral("apple.logo")));
    EXPECT_TRUE(Symbols::icon(QStringLiteral("apple.logo"), Qt::black).isNull());
}

TEST(Symbols, IconIsSharpAtTwiceTheScale) {
    const QIcon icon = Symbols::icon(QStringLiteral("arrow.up"), Qt::black);
    // The ratio is passed explicitly, so the result does not depend on the screen: 16 logical
    // pixels at 2.0 give 32 real ones.
    const QPixmap pixmap = icon.pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
}

TEST(Fonts, PixelSizesInNotoCjkWithChineseGlyphs) {
    const QFont ui = Fonts::ui(13, QFont::DemiBold);
    EXPECT_EQ(ui.pixelSize(), 13);
    // QFontInfo reports the font actually matched, while QFont would only repeat the requested
    // family; the test therefore needs these fonts to be available.
    EXPECT_EQ(QFontInfo(ui).family(), "Noto Sans CJK SC");
    EXPECT_EQ(QFontInfo(Fonts::serif(43)).family(), "Noto Serif CJK SC");
    EXPECT_EQ(QFontInfo(Fonts::mono(11)).family(), "Noto Sans Mono CJK SC");
    EXPECT_TRUE(QFontMetrics(ui).inFontUcs4(U'新'));
    EXPECT_TRUE(QFontMetrics(Fonts::serif(43)).inFontUcs4(U'务'));
}

TEST(PlainText, UserTextIsNeverMarkupOrAMnemonic) {
    const QString text = QStringLiteral("<b>报表</b> & 汇总");
    // The label has no parent, so the test owns and deletes it.
    std::unique_ptr<QLabel> label(PlainText::label(text));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), text);
    // Each ampersand is doubled separately, so one becomes two and two become four.
    EXPECT_EQ(PlainText::forButton(QStringLiteral("A&B&&C")), "A&&B&&&&C");
    // A lone "<" doesn't look like markup to Qt and passes unchanged, while text with real tags is
    // escaped.
    EXPECT_EQ(PlainText::tooltip(QStringLiteral("a < b")), "a < b");
    const QString tip = PlainText::tooltip(text);
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;报表&lt;/b&gt; &amp; 汇总")))
        << tip.toStdString();
}
