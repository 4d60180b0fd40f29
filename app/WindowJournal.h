// The window's run journaled into the user's state directory, so that the command line can undo it; the run itself goes as without one.
#pragma once

#include "rtl/FileServices.h"
#include "walk/Walk.h"

#include <optional>

namespace app {

/// walk::checkf from source into the destination as the window runs it, its moves journaled in a new
/// file of journalDirectory (made where it is missing) from the first entry on. A journal that cannot
/// be made, or stops being written, is left with what it holds durably, and the run goes on exactly
/// as it would without one; none is made without a directory, where the source or the destination is
/// not its own resolved path (its journal could not be taken up), or where the directory lies in the
/// source. Raises what walk::checkf raises.
void JournaledWalk(const rtl::Path& source, const walk::DestinationDirectory& destination,
                   const std::optional<rtl::Path>& journalDirectory);

} // namespace app
