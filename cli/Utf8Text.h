// One character of UTF-8 text as a terminal shows it: the names' and messages' encoding on every platform.
#pragma once

#include "cli/Platform.h"

#include <string_view>

namespace cli {

/// The character at the front of UTF-8 text (which is not empty); a byte that is not part of valid
/// UTF-8 stands alone and is not printable.
TextCharacter Utf8Character(std::string_view text);

} // namespace cli
