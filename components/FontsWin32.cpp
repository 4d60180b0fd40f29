// The em of a Win32 font, taken from what it was asked for where the face can be drawn at any size.
#include "components/FontsWin32.h"

namespace components {

int FontEm(HFONT font) {
    HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    LOGFONTW asked{};
    GetObjectW(font, sizeof asked, &asked);
    // An outline face is drawn at exactly the character height asked for. Its cell less the internal
    // leading should be that height too, but is not always: Wine gives IPAPGothic at 18 pixels a cell
    // of 20 with a leading of 1.
    if (asked.lfHeight < 0 && (metrics.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR)) != 0) return -asked.lfHeight;
    return metrics.tmHeight - metrics.tmInternalLeading;
}

} // namespace components
