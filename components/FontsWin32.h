// The em of a Win32 font: the character height it was made for, which the layout and the rows go by.
#pragma once

#include <windows.h>

namespace components {

/// The font's em in pixels: for an outline font the character height it was asked for (a negative
/// lfHeight), otherwise its cell height less the internal leading.
int FontEm(HFONT font);

} // namespace components
