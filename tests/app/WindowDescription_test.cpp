// The window description as data: a table every toolkit can build from, and its scaling and placing rules.
#include "app/WindowDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using app::ControlKind;

// Shared shorthand: every test that needs the form gets it by reference from here.
// TableIsBuildable depends on that, since it compares the addresses of table entries.
const app::FormDescription& Form() {
    return app::Form1Description();
}

// Strict comparisons on both axes, so rectangles that merely share an edge do not overlap: with
// width 10 at left 0 and left 10, the test 10 < 0 + 10 fails.
bool Overlap(const app::Bounds& a, const app::Bounds& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

TEST(WindowDescriptionTest, FormIsTheFixedTitledWindow) {
    const auto& form = Form();
    EXPECT_EQ(form.className, "TForm1");
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.caption, "ZORVANTディレクトリプログラム");
    // The literal above pins the text itself; this pins the form's caption to the application
    // title, so changing just one of them fails.
    EXPECT_EQ(form.caption, app::ApplicationTitleText());
    EXPECT_EQ(form.clientWidth, 551);
    EXPECT_EQ(form.clientHeight, 360);
    EXPECT_EQ(form.placement, app::Placement::ScreenCenter);
    EXPECT_EQ(form.storedLeft, 230);
    EXPECT_EQ(form.storedTop, 83);
    EXPECT_EQ(form.borderStyle, app::BorderStyle::Single);
    // Compares the whole mask, so an additional icon bit fails as surely as a missing one.
    EXPECT_EQ(form.borderIcons, unsigned{app::biSystemMenu | app::biMinimize});
    // The parentheses around the braced value are needed: the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(form.font,
              (app::FontDescription{
                  "ＭＳ Ｐゴシック", 12, app::kShiftJisCharset, {app::Colour::Kind::WindowText, 0}, false, false}));
    EXPECT_EQ(form.colour.kind, app::Colour::Kind::ButtonFace);
    EXPECT_EQ(form.pixelsPerInch, 96);
    EXPECT_EQ(form.textHeight, 12);
}

TEST(WindowDescriptionTest, StoredColourValuesReadAsTheirParts) {
    // The stored values of the labels' fills: 8454016 and 8454143.
    EXPECT_EQ(app::RgbColour(128, 255, 128).value, 8454016u);
    // Red sits in the lowest byte and blue in the third: 255 + 255 * 256 + 128 * 65536 = 8454143.
    // The value before it has equal red and blue, so it could not reveal the two being swapped.
    EXPECT_EQ(app::RgbColour(255, 255, 128).value, 8454143u);
    const app::Colour blue = app::RgbColour(0, 0, 255);
    EXPECT_EQ(blue.value, 0xFF0000u);
    EXPECT_EQ(blue.Red(), 0);
    EXPECT_EQ(blue.Green(), 0);
    EXPECT_EQ(blue.Blue(), 255);
}

// What each toolkit relies on to build the window without a table of its own: one entry per name, every
// link leading to a control of the linked kind, a gapless tab order that starts at the first focus, and
// controls that stay inside the client area without covering one another.
TEST(WindowDescriptionTest, TableIsBuildable) {
    const auto& form = Form();
    ASSERT_EQ(form.controls.size(), 10u);
    // Holds views rather than copies, so the names' storage must outlive the loop.
    std::set<std::string_view> names;
    std::vector<int> tabOrders;
    for (const auto& control : form.controls) {
        // Adds the control's name to any failure in this iteration, which the shared expectations
        // would otherwise leave unidentified.
        SCOPED_TRACE(std::string(control.name));
        EXPECT_TRUE(names.insert(control.name).second);
        // Compares addresses, not contents: the lookup has to return the table's own entry. The
        // loop variable must therefore stay a reference.
        EXPECT_EQ(form.Control(control.name), &control);
        const app::Bounds& at = control.bounds;
        EXPECT_GE(at.left, 0);
        EXPECT_GE(at.top, 0);
        // A control may end exactly on the client edge, hence less-or-equal.
        EXPECT_LE(at.left + at.width, form.clientWidth);
        EXPECT_LE(at.top + at.height, form.clientHeight);
        if (!control.ownFont) {
            EXPECT_EQ(control.font, form.font);
        }
        // Checked outside the condition above, so a control with its own font may differ from the
        // form's in other respects but not in charset.
        EXPECT_EQ(control.font.charset, app::kShiftJisCharset);
        const bool label = control.kind == ControlKind::Label;
        // Comparing two booleans tests both directions: labels must have a negative tab order, and
        // everything else zero or more.
        EXPECT_EQ(control.tabOrder < 0, label);
        EXPECT_EQ(control.autoSize, label);
        if (!label) {
            tabOrders.push_back(control.tabOrder);
            EXPECT_EQ(control.fill.kind, app::Colour::Kind::Default);
            EXPECT_FALSE(control.wordWrap);
        }
        const bool list = control.kind == ControlKind::DirectoryListBox || control.kind == ControlKind::FileListBox;
        EXPECT_EQ(control.itemHeight > 0, list);

        // Links run from drive box to directory list to file list. For kinds that do not link,
        // this falls through to FileListBox and is never read.
        const ControlKind linkedKind = control.kind == ControlKind::DriveComboBox ? ControlKind::DirectoryListBox
                                                                                  : ControlKind::FileListBox;
        const bool links = control.kind == ControlKind::DriveComboBox || control.kind == ControlKind::DirectoryListBox;
        EXPECT_EQ(!control.link.empty(), links);
        if (links) {
            const app::ControlDescription* target = form.Control(control.link);
            // An ASSERT leaves the whole test here, so the lines below never dereference a null
            // target.
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->kind, linkedKind);
            // The two columns are not linked to each other.
            EXPECT_EQ(target->bounds.left, control.bounds.left);
        }
        for (const auto& other : form.controls)
            if (&other != &control) {
                // Each pair is visited from both sides; the name printed is the other control,
                // while the trace gives the current one.
                EXPECT_FALSE(Overlap(control.bounds, other.bounds)) << other.name;
            }
    }
    std::sort(tabOrders.begin(), tabOrders.end());
    // Once sorted, each value must equal its index. A gap such as 0, 2 fails at index 1, and a
    // duplicate such as 0, 1, 1 fails at index 2.
    for (std::size_t i = 0; i < tabOrders.size(); ++i) EXPECT_EQ(tabOrders[i], static_cast<int>(i));
    const app::ControlDescription* first = form.Control(form.firstFocus);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tabOrder, 0);
    // An unknown name must yield null, not some fallback entry.
    EXPECT_EQ(form.Control("Label4"), nullptr);
}

TEST(WindowDescriptionTest, CaptionsAreUtf8Text) {
    const auto& form = Form();
    EXPECT_EQ(form.Control("Label1")->caption, form.caption);
    EXPECT_EQ(form.Control("Label3")->caption, ">>注意>>");
    EXPECT_EQ(form.Control("Button1")->caption, "GO");
    // size() on this view counts bytes, not characters. The ＧＯ in this text is full-width, three
    // bytes per letter, unlike the ASCII caption of the button.
    const std::string_view explanation = form.Control("Label2")->caption;
    EXPECT_TRUE(explanation.starts_with("このプログラムはＧＯを押すと"));
    EXPECT_TRUE(explanation.ends_with("元に戻してくれませんのでご注意ください。"));
    // 105 characters, every one of them three bytes in UTF-8.
    EXPECT_EQ(explanation.size(), 105u * 3);
}

struct FontHeightCase {
    int pixelsPerInch;
    int height;
};

// Adds nothing to its base; it gives the suite a distinct name that TEST_P and the instantiation
// below both refer to.
class ScaledFontHeightTest : public testing::TestWithParam<FontHeightCase> {};

TEST_P(ScaledFontHeightTest, FollowsPixelsPerInch) {
    EXPECT_EQ(app::ScaledFontHeight(Form(), GetParam().pixelsPerInch), GetParam().height);
}

// 12 * ppi / 96, rounded half away from zero: 120 ppi gives 15, 100 ppi 12.5 -> 13.
INSTANTIATE_TEST_SUITE_P(Screens, ScaledFontHeightTest,
                         testing::Values(FontHeightCase{96, 12}, FontHeightCase{72, 9}, FontHeightCase{100, 13},
                                         FontHeightCase{120, 15}, FontHeightCase{144, 18}, FontHeightCase{192, 24}));

struct LengthCase {
    int value;
    int textHeight;
    int scaled;
};

class ScaleLengthTest : public testing::TestWithParam<LengthCase> {};

// The form's own text height of 12 is the divisor: at 18, a length of 360 becomes 360 * 18 / 12 =
// 540, and at 12 lengths stay unchanged.
TEST_P(ScaleLengthTest, ScalesByTheTextHeight) {
    EXPECT_EQ(app::ScaleLength(Form(), GetParam().value, GetParam().textHeight), GetParam().scaled);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ScaleLengthTest,
                         testing::Values(LengthCase{551, 12, 551}, LengthCase{551, 18, 827}, // 826.5 rounds up
                                         LengthCase{360, 18, 540}, LengthCase{201, 13, 218}, // 217.75
                                         LengthCase{83, 13, 90},                             // 89.9
                                         LengthCase{-12, 18, -18}, LengthCase{-1, 18, -2},   // away from zero
                                         LengthCase{0, 24, 0}));

TEST(RoundedMulDivTest, RoundsHalfAwayFromZeroWithoutOverflow) {
    EXPECT_EQ(app::RoundedMulDiv(5, 1, 2), 3);
    EXPECT_EQ(app::RoundedMulDiv(-5, 1, 2), -3);
    EXPECT_EQ(app::RoundedMulDiv(7, 1, 3), 2);
    // The product, 6000000000, does not fit in 32 bits although the quotient does, so the
    // multiplication needs a wider intermediate type.
    EXPECT_EQ(app::RoundedMulDiv(2000000000, 3, 4), 1500000000);
}

// The screen is given as left, top, width and height, so a second monitor has a non-zero left, and
// the expected point includes that offset.
struct CentringCase {
    const char* what;
    app::Bounds screen;
    int outerWidth;
    int outerHeight;
    app::ScreenPoint expected;
};

class CentredPositionTest : public testing::TestWithParam<CentringCase> {};

TEST_P(CentredPositionTest, CentresTheOuterFrame) {
    const CentringCase& c = GetParam();
    EXPECT_EQ(app::CentredPosition(c.screen, c.outerWidth, c.outerHeight), c.expected) << c.what;
}

// Half the spare room is added to the screen's origin, dropping fractions: on the second screen,
// 1280 + (1920 - 557) / 2 = 1280 + 681 = 1961. A window larger than the screen gets 0 rather than
// a negative offset, which keeps its top left corner visible.
INSTANTIATE_TEST_SUITE_P(
    Screens, CentredPositionTest,
    testing::Values(
        // The 551x360 client in a frame of 1 px sides and an 18 px title bar: 553x378 outer.
        CentringCase{"framed", {0, 0, 1280, 1024}, 553, 378, {363, 323}},
        // Centred by its inner size alone, the same window would stand 9 px lower: the fault this guards.
        CentringCase{"unframed", {0, 0, 1280, 1024}, 551, 360, {364, 332}},
        CentringCase{"odd remainders dropped", {0, 0, 1025, 769}, 552, 361, {236, 204}},
        CentringCase{"larger than the screen", {0, 0, 500, 300}, 557, 381, {0, 0}},
        CentringCase{"second screen", {1280, 0, 1920, 1080}, 557, 381, {1961, 349}}),
    [](const testing::TestParamInfo<CentringCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names, so spaces are
        // replaced in a copy. Descriptions must stay unique and free of other punctuation.
        std::string name = param.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
