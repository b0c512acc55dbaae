#include "StudioHover.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

namespace {

// A button with a fixed 40 by 20 label and no padding, on a plain background.
struct Stage {
    explicit Stage(const QColor& background) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, background);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        host.resize(100, 60);
        button = new StudioHover(&host);
        label = new QLabel(button);
        label->setFixedSize(40, 20);
        button->label()->addWidget(label);
        button->resize(button->sizeHint());
        button->move(30, 20);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // The colour drawn at a point of the button.
    QColor at(QPoint p) { return host.grab().toImage().pixelColor(button->mapTo(&host, p)); }
    void enter() {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    }

    QWidget host;
    StudioHover* button;
    QLabel* label;
};

// The grey a highlight of `opacity` in `ink` leaves on `background`.
int blended(int background, int ink, qreal opacity) {
    return qRound(background * (1 - opacity) + ink * opacity);
}

} // namespace

TEST(StudioHover, PressedWinsOverHoveredAndNothingShowsOtherwise) {
    EXPECT_EQ(StudioHover::highlightOpacity(true, true), 0.1);
    EXPECT_EQ(StudioHover::highlightOpacity(true, false), 0.1);
    EXPECT_EQ(StudioHover::highlightOpacity(false, true), 0.055);
    EXPECT_EQ(StudioHover::highlightOpacity(false, false), 0.0);
}

TEST(StudioHover, HighlightFollowsPointerAndPressInBothAppearances) {
    struct Case {
        int background; // grey level of the window
        int ink;        // the highlight's colour: dark on light, light on dark
    };
    for (const Case& c : {Case{255, 0}, Case{30, 255}}) {
        Stage stage(QColor(c.background, c.background, c.background));
        const QPoint centre(20, 10);
        EXPECT_EQ(stage.at(centre).red(), c.background);

        stage.enter();
        EXPECT_TRUE(stage.button->hovered());
        EXPECT_NEAR(stage.at(centre).red(), blended(c.background, c.ink, 0.055), 1);

        stage.button->setDown(true);
        EXPECT_NEAR(stage.at(centre).red(), blended(c.background, c.ink, 0.1), 1);
        stage.button->setDown(false);
        EXPECT_NEAR(stage.at(centre).red(), blended(c.background, c.ink, 0.055), 1);

        stage.leave();
        EXPECT_FALSE(stage.button->hovered());
        EXPECT_EQ(stage.at(centre).red(), c.background);
    }
}

TEST(StudioHover, HighlightIsExactlyTheLabelsSizeWithRoundedCorners) {
    Stage stage(Qt::white);
    EXPECT_EQ(stage.button->size(), QSize(40, 20));
    stage.button->setDown(true);
    const int pressed = blended(255, 0, 0.1);
    // Along the edges, inside the label's frame.
    EXPECT_NEAR(stage.at(QPoint(20, 0)).red(), pressed, 1);
    EXPECT_NEAR(stage.at(QPoint(0, 10)).red(), pressed, 1);
    EXPECT_NEAR(stage.at(QPoint(39, 10)).red(), pressed, 1);
    // Outside the frame nothing; in the very corner the rounding leaves the background.
    EXPECT_EQ(
        stage.host.grab().toImage().pixelColor(stage.button->mapTo(&stage.host, QPoint(-1, 10))),
        QColor(Qt::white));
    EXPECT_GT(stage.at(QPoint(0, 0)).red(), pressed + 1);
}

TEST(StudioHover, ClickOnTheLabelPressesTheButton) {
    Stage stage(Qt::white);
    int clicks = 0;
    QObject::connect(stage.button, &QAbstractButton::clicked, [&] { ++clicks; });
    // Through the window, which hands it to whatever lies under the pointer: the label lets it
    // through to the button.
    QTest::mouseClick(stage.host.windowHandle(), Qt::LeftButton, {},
                      stage.button->mapTo(&stage.host, QPoint(20, 10)));
    EXPECT_EQ(clicks, 1);
}

TEST(StudioHover, FocusShowsARingOnlyWhenTheKeyboardBroughtIt) {
    Stage stage(Qt::white);
    stage.button->clearFocus();
    const QImage plain = stage.button->grab().toImage();
    stage.button->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(stage.button->hasFocus());
    EXPECT_EQ(stage.button->grab().toImage(), plain) << "a click's focus draws nothing";
    stage.button->clearFocus();
    QApplication::setActiveWindow(&stage.host);
    QTest::keyClick(&stage.host, Qt::Key_Tab);
    ASSERT_TRUE(stage.button->hasFocus());
    const QImage ringed = stage.button->grab().toImage();
    EXPECT_NE(ringed, plain);
    const QColor edge = ringed.pixelColor(ringed.width() / 2, 0);
    EXPECT_LT(edge.red(), 120) << "the accent, on the top edge";
    EXPECT_GT(edge.blue(), 170);
}
