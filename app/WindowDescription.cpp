// The main window as data: the one table of the form and its controls, and the placing and scaling rules.
#include "app/WindowDescription.h"

#include <algorithm>
#include <array>

namespace app {

namespace {

constexpr std::string_view kTitle = "ZORVANTディレクトリプログラム";
constexpr std::string_view kGothic = "ＭＳ Ｐゴシック";

constexpr Colour kWindowText{Colour::Kind::WindowText, 0};
constexpr Colour kButtonFace{Colour::Kind::ButtonFace, 0};
constexpr Colour kNone{};

constexpr FontDescription kWindowFont{kGothic, 12, kShiftJisCharset, kWindowText, false, false};

constexpr FontDescription Gothic(int pixelHeight, Colour colour, bool boldItalic) {
    return {kGothic, pixelHeight, kShiftJisCharset, colour, boldItalic, boldItalic};
}

constexpr std::string_view kExplanation =
    "このプログラムはＧＯを押すと左側の指定したディレクトリの配下のファイルをすべて右側の指定したディレクトリに"
    "移動するというプラグラムです。一度使用するとこのプログラムでは、元に戻してくれませんのでご注意ください。";

// In the order of creation. A label's stored height is its fit on the basis screen; it sizes itself.
constexpr std::array<ControlDescription, 10> kControls = {{
    {ControlKind::Label, "TLabel", "Label1", {232, 16, 88, 57}, Gothic(19, RgbColour(0, 0, 255), false), true,
     kButtonFace, kTitle, true, true, -1, 0, {}},
    {ControlKind::Label, "TLabel", "Label2", {232, 128, 88, 168}, kWindowFont, false, RgbColour(128, 255, 128),
     kExplanation, true, true, -1, 0, {}},
    {ControlKind::Label, "TLabel", "Label3", {224, 96, 103, 24}, Gothic(24, RgbColour(255, 0, 0), true), true,
     RgbColour(255, 255, 128), ">>注意>>", false, true, -1, 0, {}},
    {ControlKind::DirectoryListBox, "TDirectoryListBox", "DirectoryListBox1", {16, 32, 201, 209}, kWindowFont,
     false, kNone, {}, false, false, 0, 16, "FileListBox1"},
    {ControlKind::FileListBox, "TFileListBox", "FileListBox1", {16, 248, 201, 105}, kWindowFont, false, kNone, {},
     false, false, 1, 12, {}},
    {ControlKind::FileListBox, "TFileListBox", "FileListBox2", {336, 248, 201, 105}, kWindowFont, false, kNone, {},
     false, false, 2, 12, {}},
    {ControlKind::DirectoryListBox, "TDirectoryListBox", "DirectoryListBox2", {336, 32, 201, 209}, kWindowFont,
     false, kNone, {}, false, false, 3, 16, "FileListBox2"},
    {ControlKind::DriveComboBox, "TDriveComboBox", "DriveComboBox1", {16, 8, 113, 18}, kWindowFont, false, kNone,
     {}, false, false, 4, 0, "DirectoryListBox1"},
    {ControlKind::DriveComboBox, "TDriveComboBox", "DriveComboBox2", {336, 8, 113, 18}, kWindowFont, false, kNone,
     {}, false, false, 5, 0, "DirectoryListBox2"},
    {ControlKind::Button, "TButton", "Button1", {232, 304, 89, 49}, Gothic(19, kWindowText, true), true, kNone,
     "GO", false, false, 6, 0, {}},
}};

constexpr FormDescription kForm1{
    "TForm1",
    "Form1",
    kTitle,
    551,
    360,
    Placement::ScreenCenter,
    230,
    83,
    BorderStyle::Single,
    biSystemMenu | biMinimize,
    kWindowFont,
    kButtonFace,
    96,
    12,
    "DirectoryListBox1",
    kControls,
};

} // namespace

const ControlDescription* FormDescription::Control(std::string_view controlName) const {
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [&](const ControlDescription& control) { return control.name == controlName; });
    return found == controls.end() ? nullptr : &*found;
}

const FormDescription& Form1Description() { return kForm1; }

std::string_view ApplicationTitleText() { return kTitle; }

int RoundedMulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

int ScaledFontHeight(const FormDescription& form, int pixelsPerInch) {
    return RoundedMulDiv(form.font.pixelHeight, pixelsPerInch, form.pixelsPerInch);
}

int ScaleLength(const FormDescription& form, int value, int textHeight) {
    // At the basis height nothing moves, not even by rounding.
    if (textHeight == form.textHeight) return value;
    return RoundedMulDiv(value, textHeight, form.textHeight);
}

ScreenPoint CentredPosition(const Bounds& screen, int outerWidth, int outerHeight) {
    return {screen.left + std::max(0, (screen.width - outerWidth) / 2),
            screen.top + std::max(0, (screen.height - outerHeight) / 2)};
}

} // namespace app
