// The main window as data: the form, its controls and the rules that place and scale them, for every toolkit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace app {

/// A colour as the description stores it: one of the system's colours, or red, green and blue.
struct Colour {
    enum class Kind {
        Default,    ///< the control's own default (no colour set)
        WindowText, ///< the system's window-text colour
        ButtonFace, ///< the system's button-face colour, the window's own
        Rgb,        ///< the stored value below
    };
    Kind kind = Kind::Default;
    /// The stored colour value: blue in bits 16-23, green in 8-15, red in 0-7 (a Win32 COLORREF).
    std::uint32_t value = 0;

    /// The red, green and blue parts of an Rgb colour.
    constexpr int Red() const { return static_cast<int>(value & 0xFF); }
    constexpr int Green() const { return static_cast<int>((value >> 8) & 0xFF); }
    constexpr int Blue() const { return static_cast<int>((value >> 16) & 0xFF); }
    constexpr bool operator==(const Colour&) const = default;
};

/// The colour of the stored value red, green, blue.
constexpr Colour RgbColour(int red, int green, int blue) {
    return {Colour::Kind::Rgb, static_cast<std::uint32_t>(red | (green << 8) | (blue << 16))};
}

/// The character set the window's fonts ask for: Shift-JIS (the Win32 SHIFTJIS_CHARSET value).
inline constexpr int kShiftJisCharset = 128;

/// A font as the description stores it.
struct FontDescription {
    std::string_view face; ///< UTF-8 face name
    int pixelHeight = 0;   ///< the character height in pixels at the layout basis (a font height of -pixelHeight)
    int charset = kShiftJisCharset;
    Colour colour;
    bool bold = false;
    bool italic = false;
    constexpr bool operator==(const FontDescription&) const = default;
};

/// The kind of a control, which decides the class a toolkit builds for it.
enum class ControlKind { Label, Button, DirectoryListBox, FileListBox, DriveComboBox };

/// A rectangle in client pixels at the layout basis.
struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    constexpr bool operator==(const Bounds&) const = default;
};

/// One control of the window.
struct ControlDescription {
    ControlKind kind;
    std::string_view className; ///< "TLabel", "TButton", ...
    std::string_view name;      ///< "Label1", "DirectoryListBox1", ...
    Bounds bounds;
    FontDescription font;     ///< the font drawn with: the window font unless ownFont
    bool ownFont = false;     ///< false: the control takes the window's font
    Colour fill;              ///< a label's background; Default for the other controls
    std::string_view caption; ///< UTF-8; empty where the control has none
    bool wordWrap = false;    ///< a label breaks its caption into lines within its width
    bool autoSize = false;    ///< a label's height follows its lines
    int tabOrder = -1;        ///< position among the focusable controls; -1 takes no focus
    int itemHeight = 0;       ///< a list's row height; 0 for the other controls
    std::string_view link;    ///< DirList of a drive selector or FileList of a directory list; empty otherwise
};

/// Where the window goes when it is first shown.
enum class Placement { ScreenCenter };

/// The frame around the client area.
enum class BorderStyle { Single };

/// The title-bar buttons, as bits.
enum BorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

/// The main window: its own properties and its controls in the order of their creation.
struct FormDescription {
    std::string_view className; ///< "TForm1"
    std::string_view name;      ///< "Form1"
    std::string_view caption;   ///< UTF-8 title, the application title too
    int clientWidth = 0;
    int clientHeight = 0;
    Placement placement = Placement::ScreenCenter;
    int storedLeft = 0; ///< the position that serves until the window is placed
    int storedTop = 0;
    BorderStyle borderStyle = BorderStyle::Single;
    unsigned borderIcons = 0;    ///< BorderIcon bits
    FontDescription font;        ///< the window font
    Colour colour;               ///< the window's background
    int pixelsPerInch = 96;      ///< the layout basis: the screen the description was made for
    int textHeight = 12;         ///< the layout basis: the window font's text height on that screen
    std::string_view firstFocus; ///< the control that takes the focus when none has it
    std::span<const ControlDescription> controls;

    /// The control of that name; null when there is none.
    const ControlDescription* Control(std::string_view controlName) const;
};

/// The description of TForm1.
const FormDescription& Form1Description();

/// The application title (UTF-8): the task-bar text and the title of every error box.
std::string_view ApplicationTitleText();

/// value * numerator / denominator, rounded half away from zero (the scaling's one rounding rule).
int RoundedMulDiv(int value, int numerator, int denominator);

/// The window font's pixel height on a screen of pixelsPerInch: the basis height times pixelsPerInch / 96.
int ScaledFontHeight(const FormDescription& form, int pixelsPerInch);

/// A position or size of the description on a screen where the window font's text height is textHeight:
/// unchanged at the basis height, otherwise multiplied by textHeight / the basis height.
int ScaleLength(const FormDescription& form, int value, int textHeight);

/// A point on the screen.
struct ScreenPoint {
    int left = 0;
    int top = 0;
    constexpr bool operator==(const ScreenPoint&) const = default;
};

/// Where a centred window's outer frame goes: (screen size - outer size) / 2 on each axis, the
/// remainder dropped and never less than 0, offset by the screen's own origin.
ScreenPoint CentredPosition(const Bounds& screen, int outerWidth, int outerHeight);

} // namespace app
