// The main window as data: the one table of the form and its controls, and the placing and scaling rules.
#include "app/WindowDescription.h"

#include <algorithm>
#include <array>

namespace app {

namespace {

// Holds the form's whole description as compile-time constants and hands it out as one shared,
// read-only object. Controls point to one another by name through their link, and a name is turned
// into an entry by the lookup on the form. The scaling and centring functions leave the table
// unchanged and compute a fresh value on each call. They use two ratios: fonts follow the pixel
// density, while positions and sizes follow the height of the window font's text.
constexpr std::string_view kTitle = "ZORVANTディレクトリプログラム";
// The Latin letters are full-width characters and are part of the face name, so ASCII letters
// would ask for a different face.
constexpr std::string_view kGothic = "ＭＳ Ｐゴシック";

// The kind alone selects a system colour; the value stays 0 because equality compares it too.
constexpr Colour kWindowText{Colour::Kind::WindowText, 0};
constexpr Colour kButtonFace{Colour::Kind::ButtonFace, 0};
constexpr Colour kNone{};

constexpr FontDescription kWindowFont{kGothic, 12, kShiftJisCharset, kWindowText, false, false};

// One flag sets both weight and slant, so a face that is only bold or only italic can't be made
// here.
constexpr FontDescription Gothic(int pixelHeight, Colour colour, bool boldItalic) {
    return {kGothic, pixelHeight, kShiftJisCharset, colour, boldItalic, boldItalic};
}

// The two literals join without a newline, so only the label's word wrap decides where lines
// break.
constexpr std::string_view kExplanation =
    "このプログラムはＧＯを押すと左側の指定したディレクトリの配下のファイルをすべて右側の指定したディレクトリに"
    "移動するというプラグラムです。一度使用するとこのプログラムでは、元に戻してくれませんのでご注意ください。";

// In the order of creation. A label's stored height is its fit on the basis screen; it sizes itself.
// clang-format off
constexpr std::array<ControlDescription, 10> kControls = {{
    {.kind = ControlKind::Label, .className = "TLabel", .name = "Label1",
     .bounds = {232, 16, 88, 57}, .font = Gothic(19, RgbColour(0, 0, 255), false), .ownFont = true,
     .fill = kButtonFace, .caption = kTitle, .wordWrap = true, .autoSize = true,
     .tabOrder = -1, .itemHeight = 0, .link = {}},
    {.kind = ControlKind::Label, .className = "TLabel", .name = "Label2",
     .bounds = {232, 128, 88, 168}, .font = kWindowFont, .ownFont = false,
     .fill = RgbColour(128, 255, 128), .caption = kExplanation, .wordWrap = true, .autoSize = true,
     .tabOrder = -1, .itemHeight = 0, .link = {}},
    {.kind = ControlKind::Label, .className = "TLabel", .name = "Label3",
     .bounds = {224, 96, 103, 24}, .font = Gothic(24, RgbColour(255, 0, 0), true), .ownFont = true,
     .fill = RgbColour(255, 255, 128), .caption = ">>注意>>", .wordWrap = false, .autoSize = true,
     .tabOrder = -1, .itemHeight = 0, .link = {}},
    {.kind = ControlKind::DirectoryListBox, .className = "TDirectoryListBox", .name = "DirectoryListBox1",
     .bounds = {16, 32, 201, 209}, .font = kWindowFont, .ownFont = false,
     .fill = kNone, .caption = {}, .wordWrap = false, .autoSize = false,
     .tabOrder = 0, .itemHeight = 16, .link = "FileListBox1"},
    {.kind = ControlKind::FileListBox, .className = "TFileListBox", .name = "FileListBox1",
     .bounds = {16, 248, 201, 105}, .font = kWindowFont, .ownFont = false,
     .fill = kNone, .caption = {}, .wordWrap = false, .autoSize = false,
     .tabOrder = 1, .itemHeight = 12, .link = {}},
    {.kind = ControlKind::FileListBox, .className = "TFileListBox", .name = "FileListBox2",
     .bounds = {336, 248, 201, 105}, .font = kWindowFont, .ownFont = false,
     .fill = kNone, .caption = {}, .wordWrap = false, .autoSize = false,
     .tabOrder = 2, .itemHeight = 12, .link = {}},
    {.kind = ControlKind::DirectoryListBox, .className = "TDirectoryListBox", .name = "DirectoryListBox2",
     .bounds = {336, 32, 201, 209}, .font = kWindowFont, .ownFont = false,
     .fill = kNone, .caption = {}, .wordWrap = false, .autoSize = false,
     .tabOrder = 3, .itemHeight = 16, .link = "FileListBox2"},
    {.kind = ControlKind::DriveComboBox, .className = "TDriveComboBox", .name = "DriveComboBox1",
     .bounds = {16, 8, 113, 18}, .font = kWindowFont, .ownFont = false,
     .fill = kNone, .caption = {}, .wordWrap = false, .autoSize = false,
     .tabOrder = 4, .itemHeight = 0, .link = "DirectoryListBox1"},
    {.kind = ControlKind::DriveComboBox, .className = "TDriveComboBox", .name = "DriveComboBox2",
     .bounds = {336, 8, 113, 18}, .font = kWindowFont, .ownFont = false,
     .fill = kNone, .caption = {}, .wordWrap = false, .autoSize = false,
     .tabOrder = 5, .itemHeight = 0, .link = "DirectoryListBox2"},
    {.kind = ControlKind::Button, .className = "TButton", .name = "Button1",
     .bounds = {232, 304, 89, 49}, .font = Gothic(19, kWindowText, true), .ownFont = true,
     .fill = kNone, .caption = "GO", .wordWrap = false, .autoSize = false,
     .tabOrder = 6, .itemHeight = 0, .link = {}},
}};
// clang-format on

constexpr FormDescription kForm1{
    .className = "TForm1",
    .name = "Form1",
    .caption = kTitle,
    .clientWidth = 551,
    .clientHeight = 360,
    .placement = Placement::ScreenCenter,
    .storedLeft = 230,
    .storedTop = 83,
    .borderStyle = BorderStyle::Single,
    .borderIcons = biSystemMenu | biMinimize,
    .font = kWindowFont,
    .colour = kButtonFace,
    .pixelsPerInch = 96,
    .textHeight = 12,
    .firstFocus = "DirectoryListBox1",
    .controls = kControls,
};

} // namespace

// Compares names exactly, case included, and returns the first match. The pointer refers to the
// entry behind the controls span, not to a copy, so it lasts as long as that table.
const ControlDescription* FormDescription::Control(std::string_view controlName) const {
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [&](const ControlDescription& control) { return control.name == controlName; });
    return found == controls.end() ? nullptr : &*found;
}

const FormDescription& Form1Description() {
    return kForm1;
}

std::string_view ApplicationTitleText() {
    return kTitle;
}

// The denominator must be positive and the result must fit an int. For example, 5 * 3 / 2 gives
// (15 + 1) / 2 = 8, and -5 gives (-15 - 1) / 2 = -8.
int RoundedMulDiv(int value, int numerator, int denominator) {
    // Widened before multiplying, so the product can't overflow an int.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Integer division truncates towards zero, so half must be added or subtracted according to
    // the sign.
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// With a basis height of 12, 120 pixels per inch gives 15, and 100 gives 12.5, rounded to 13.
int ScaledFontHeight(const FormDescription& form, int pixelsPerInch) {
    return RoundedMulDiv(form.font.pixelHeight, pixelsPerInch, form.pixelsPerInch);
}

int ScaleLength(const FormDescription& form, int value, int textHeight) {
    // At the basis height nothing moves, not even by rounding.
    if (textHeight == form.textHeight) return value;
    // Each value is rounded alone, so a scaled left plus a scaled width can miss the scaled right
    // edge by a pixel. At text height 13, 232 and 88 become 251 and 95, together 346, while 320
    // becomes 347.
    return RoundedMulDiv(value, textHeight, form.textHeight);
}

ScreenPoint CentredPosition(const Bounds& screen, int outerWidth, int outerHeight) {
    // The clamp applies before the origin is added, so an oversized window starts at the screen's
    // own edge, even where that origin is negative.
    return {screen.left + std::max(0, (screen.width - outerWidth) / 2),
            screen.top + std::max(0, (screen.height - outerHeight) / 2)};
}

} // namespace app
