// The names a run gives an entry whose own name is taken (numbered, or made from its path), in the order its
// policy tries them, and the directory part of a path.
#pragma once

#include "journal/Journal.h"
#include "rtl/FileServices.h"

#include <string>
#include <unordered_map>

namespace journal {

/// The name with " (n)" before its extension, the part from its last dot on; a name whose only dot
/// is its first byte has no extension (".profile" gives ".profile (2)", "a.tar.gz" gives "a.tar (2).gz").
/// Past rtl::MaxNameUnits the stem loses its end, whole characters, so that the number and the
/// extension stay; a name whose extension leaves no room for any stem comes back too long.
rtl::Path NumberedName(const rtl::Path& name, unsigned n);

/// The entry's path below the source root, its separators replaced by separator
/// ("chapter/figures/figure.pdf" with "_" gives "chapter_figures_figure.pdf"); entry lies below root.
rtl::Path PathDerivedName(const rtl::Path& root, const rtl::Path& entry, const std::string& separator);

/// The directory part of a path as given: "." for a bare name; a root keeps its separator ("/", "C:\\"),
/// any other directory has none.
rtl::Path ParentDirectory(const rtl::Path& path);

/// For each name being numbered in a run, the number after the highest one found taken so far: a later
/// entry of that name begins there, so that many entries of one name cost a look or two each, not one
/// for every entry before them. Names only become taken during a run, so every number it passes by is
/// one the entry would have found taken.
class NumberMemo {
public:
    /// The first number worth trying for the name: 2 while none of its numbers was found taken.
    unsigned First(const rtl::Path& base) const;
    /// The name numbered n was found taken (or taken by this run).
    void Taken(const rtl::Path& base, unsigned n);

private:
    std::unordered_map<rtl::Path, unsigned> next_;
};

/// The names an entry tries in the destination, in order: its own, then what the policy gives for a
/// taken one (nothing more for stop and skip; numbered names; its path below SOURCE, then numbered).
/// With a memo, the numbers the run's earlier entries found taken are not tried again.
class NameCandidates {
public:
    NameCandidates(ConflictPolicy policy, const std::string& separator, const rtl::Path& root, const rtl::Path& source,
                   const rtl::Path& name, NumberMemo* memo = nullptr);
    /// The next name to try; false when the policy gives no further one.
    bool Next(rtl::Path& name);
    /// The name Next gave last was found taken: the memo keeps it from later entries.
    void FoundTaken();

private:
    const rtl::Path& Base() const { return policy_ == ConflictPolicy::Path ? derived_ : own_; }

    ConflictPolicy policy_;
    rtl::Path own_;
    rtl::Path derived_;
    unsigned tried_ = 0;
    unsigned number_ = 0; // of the last numbered name given; 0 before one
    NumberMemo* memo_;
};

} // namespace journal
