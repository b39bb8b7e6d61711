/*
 * Checks how Widgets judges and picks digit fonts and how it derives colours from a palette. The
 * digit tests go from bare advance widths to the fonts Symbols supplies. The colour tests pin
 * contrastRatio to known values, then measure the derived colours against a light and a dark
 * palette, so a look that works on only one of them fails.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>

#include "Symbols.h"
#include "UITestSupport.h"
#include "Widgets.h"

using namespace zorv;
using namespace zorv::fake;

TEST(Widgets, DigitsAreEvenWhenEveryAdvanceIsTheOneOfZero) {
    // A filled row holds ten advances, for 0 to 9. A gap of 0.0001 passes, while 0.3 on the last
    // digit alone fails, so the check must reach the end of the list.
    const std::vector<std::pair<std::vector<qreal>, bool>> cases{
        {{7.625, 7.625, 7.625, 7.625, 7.625, 7.625, 7.625, 7.625, 7.625, 7.625}, true},
        {{7.625, 7.6251, 7.625, 7.625, 7.625, 7.625, 7.625, 7.625, 7.625, 7.6249}, true},  // rounding noise
        {{7.6, 4.9, 7.6, 7.6, 7.6, 7.6, 7.6, 7.6, 7.6, 7.6}, false},                       // a narrow one
        {{7.6, 7.6, 7.6, 7.6, 7.6, 7.6, 7.6, 7.6, 7.6, 7.9}, false},
        {{}, false},
    };
    for (const auto& [advances, even] : cases) EXPECT_EQ(Widgets::digitsEvenlyWide(advances), even);
}

TEST(Widgets, TabularDigitsKeepABodyFontWhoseDigitsAreEven) {
    for (QFont font : {Symbols::bodyFont(), Symbols::calloutFont(), Symbols::title3Font()}) {
        // Ends the test at the first font with uneven digits, as the checks below hold only for a
        // font that may be kept.
        ASSERT_TRUE(evenDigits(font)) << "the desktop font here has proportional digits";
        const QFont digits = Widgets::tabularDigits(font);
        // QFontInfo gives the family really in use, which can differ from the one requested.
        EXPECT_EQ(QFontInfo(digits).family(), QFontInfo(font).family());
        EXPECT_EQ(digits.pixelSize(), font.pixelSize());
        EXPECT_EQ(digits.bold(), font.bold());
    }
}

TEST(Widgets, ContrastRatio) {
    // Relative luminance 1 against 0 gives (1 + 0.05) / (0 + 0.05) = 21, whichever colour comes
    // first.
    EXPECT_DOUBLE_EQ(Widgets::contrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(Widgets::contrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(Widgets::contrastRatio(QColor("#777777"), QColor("#777777")), 1.0);
    EXPECT_NEAR(Widgets::contrastRatio(QColor("#bebebe"), Qt::white), 1.86, 0.01);
}

// A light desktop palette, and a dark one as desktops commonly ship.
static std::vector<QPalette> palettes() {
    QPalette dark(QColor("#353535"), QColor("#2a2a2a"));
    // Without a colour group, setColor sets the role in all groups, so the Active lookups in the
    // tests see it.
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Highlight, QColor("#2a82da"));
    return {QApplication::palette(), dark};
}

TEST(Widgets, DisabledProminentLookIsLegibleAndUnlikeTheEnabledOne) {
    for (const QPalette& palette : palettes()) {
        const auto look = Widgets::disabledProminentLook(palette);
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(contrast(look.title, look.fill), 4.5) << look.title.name().toStdString();
        EXPECT_NE(look.fill, palette.color(QPalette::Active, QPalette::Highlight));
        EXPECT_NE(look.title, palette.color(QPalette::Active, QPalette::HighlightedText));
    }
}

TEST(Widgets, WindowFrameStandsOffTheWindowItEdges) {
    for (const QPalette& palette : palettes()) {
        const QColor frame = Widgets::windowFrameColor(palette);
        EXPECT_EQ(frame.alpha(), 255);
        EXPECT_GE(contrast(frame, palette.color(QPalette::Active, QPalette::Window)), 1.5)
            << frame.name().toStdString();
    }
}
