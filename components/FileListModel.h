// The file list of a browsing column without its widget: the listed directory, the mask and the sorted names.
#pragma once

#include "rtl/FileServices.h"

#include <vector>

namespace components {

/// What a file list's widget does for its model: the screen cursor during a listing and the redraw.
class FileListView {
public:
    virtual ~FileListView() = default;
    /// Notes the screen cursor as a listing begins.
    virtual void NoteCursor() = 0;
    /// Puts up the wait cursor: the listing has reached its 101st name.
    virtual void ShowWaitCursor() = 0;
    /// Puts the noted cursor back as the listing ends, by an error too.
    virtual void RestoreCursor() = 0;
    /// The names have been replaced; no entry is selected any more.
    virtual void NamesReplaced() = 0;
};

/// The directory a list has in hand and how the process gets there: enters present (a failure is
/// ignored: it may have gone), then next (a failure raises rtl::EInOutError), and returns the process's
/// current directory as the system now reports it.
rtl::Path EnterDirectory(const rtl::Path& present, const rtl::Path& next);

/// Lists the files of ListedDirectory that match a pattern of Mask, leaving out directories, hidden and
/// system entries, volume labels and special files; names are raw bytes in caseless order.
class FileListModel {
public:
    /// A list at the process's current directory, without content until Create.
    explicit FileListModel(FileListView& view);

    /// The directory listed, in directory-text form.
    const rtl::Path& ListedDirectory() const { return listed_; }

    /// Moves the list to another directory, as a linked directory list does when its directory changes;
    /// nothing happens when it names ListedDirectory. Raises rtl::EInOutError when it cannot be entered.
    void SetListedDirectory(const rtl::Path& directory);

    /// Lists ListedDirectory again, replacing the names; raises rtl::EInOutError (names kept) when the
    /// directory cannot be entered. Does nothing before Create.
    void RereadFiles();

    /// The patterns in the system's encoding, separated by ";" ("*.*" matches every name).
    const rtl::Path& Mask() const { return mask_; }
    void SetMask(rtl::Path mask) { mask_ = std::move(mask); }

    /// The names shown, raw bytes in display order.
    const std::vector<rtl::Path>& Names() const { return names_; }

    /// The list's system window now exists: from here on it has content, read now. Raises what
    /// RereadFiles raises.
    void Create();

    /// True once Create has run.
    bool Created() const { return created_; }

private:
    FileListView& view_;
    rtl::Path listed_;
    rtl::Path mask_ = "*.*";
    std::vector<rtl::Path> names_;
    bool created_ = false;
};

} // namespace components
