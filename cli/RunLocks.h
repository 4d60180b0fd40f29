// The command line's hold on the directories of its run: the run locks of its source and destination.
#pragma once

#include "rtl/FileServices.h"
#include "rtl/RunLock.h"

#include <memory>
#include <optional>

namespace cli {

/// The run locks of a run's destination and source, held while the object lives, from before the
/// run writes anything (its journal included) to its end.
class RunLocks {
public:
    RunLocks() = default;
    /// Takes the locks of both directories; a look-only run (a dry run) takes none and only looks
    /// whether another run holds one. When another run holds one, says so (which run, where the
    /// system tells) and gives the exit status; nothing when the run may go on.
    std::optional<int> Take(const rtl::Path& source, const rtl::Path& destination, bool lookOnly);

private:
    std::unique_ptr<rtl::RunLock> destination_;
    std::unique_ptr<rtl::RunLock> source_;
};

} // namespace cli
