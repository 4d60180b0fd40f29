// The tree walk: empties a directory tree into one directory, flattening it.
#pragma once

#include "rtl/FileServices.h"

namespace walk {

/// Supplies the destination directory text in directory-text form (absolute; a root keeps its
/// separator, any other directory has none). The walk reads it anew for every entry.
class DestinationDirectory {
public:
    virtual ~DestinationDirectory() = default;
    /// The directory that files are moved into, as it stands now.
    virtual rtl::Path OpenedDirectory() const = 0;
};

/// A destination that never changes, for callers without a window.
class FixedDestination final : public DestinationDirectory {
public:
    explicit FixedDestination(rtl::Path directory) : directory_(std::move(directory)) {}
    rtl::Path OpenedDirectory() const override { return directory_; }

private:
    rtl::Path directory_;
};

/// Told of each entry before it is relocated, for progress displays; it must not touch the file system.
class WalkObserver {
public:
    virtual ~WalkObserver() = default;
    /// The entry at source is about to be handed to RelocateFile.
    virtual void Relocating(const rtl::Path& source) = 0;
};

/// Walks the tree below the source directory text, descending into entries whose attribute word is
/// exactly faDirectory and handing every other entry to FmxUtils::RelocateFile; the first error
/// passes out unchanged, after every move reported done has been completed.
void checkf(const rtl::Path& source, const DestinationDirectory& destination,
            WalkObserver* observer = nullptr);

} // namespace walk
