// The parts of a move to another filesystem on POSIX: the copy's target, its bytes, its metadata.
#pragma once

#include "rtl/MoveAcrossPosix.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace rtl::across {

/// True when both times are the same to the nanosecond.
bool SameTime(const struct timespec& a, const struct timespec& b);

/// True when now is the file then was, unchanged: the same inode, size, mtime and ctime.
bool Unaltered(const struct stat& now, const struct stat& then);

/// Splits a destination path into its directory ("." for a bare name, "/" at the root) and its last name.
void SplitDestination(const Path& path, Path& directory, Path& name);

/// Calls attempt(n) for n = first, first + 1, ... below 100 while it answers EEXIST (that name is
/// taken); its last answer: 0 once a name was free, else the cause.
template <typename Attempt>
int UntilNameFree(int first, Attempt&& attempt) {
    int code = EEXIST;
    for (int n = first; n < 100 && code == EEXIST; ++n) code = attempt(n);
    return code;
}

/// The facts of the destination filesystem of device (directory: open on it), learnt once per group.
TargetFacts& FactsOf(CopyMemo& memo, dev_t device, int directory);

/// Gives out the owner, mode, extended attributes and times of in (whose status is st); made: out as
/// it stands. Kinds the target cannot hold are added to dropped; false (errno set) on any other failure.
/// readBack: the target may take a call and keep nothing of it, so what out holds afterwards is looked
/// at, and an owner, mode or modification time that differs from st's counts as dropped too.
bool CopyMetadata(int in, int out, const struct stat& st, const struct stat& made, unsigned& dropped,
                  bool readBack = false);

/// Gives the link name in directory the owner and times of its source's status st, as CopyMetadata does.
bool CopyLinkMetadata(int directory, const Path& name, const struct stat& st, unsigned& dropped);

/// How a copy of the bytes ended.
enum class CopyEnd { Done, Failed, LeaseBroken, Stopped };

/// A read lease on the source for the time of its copy: while it is held nobody opens the file for
/// writing unseen (their open waits until we let go, which we do at once when told). It ends at the
/// latest when the descriptor is closed, which its owner does right after it.
class ReadLease {
public:
    /// Refused while another program holds the file open for writing: Busy() is true then.
    explicit ReadLease(int fd);
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    // No release of its own: the close of the descriptor, right after, ends the lease too.
    ~ReadLease() = default;

    /// True when another program held the file open for writing as the lease was asked for.
    bool Busy() const { return busy_; }
    /// True while the lease is held (it is never taken where the filesystem or the file's owner refuses it).
    bool Held() const { return held_; }
    /// False once another program has asked to open the file for writing; the lease is then let go.
    bool Intact();
    /// Lets the lease go, if held.
    void Release();

private:
    int fd_;
    bool held_ = false;
    bool busy_ = false;
};

/// Copies the bytes of in (whose status is st) to out, on the filesystem to, while lease holds and
/// the group does not ask to stop; copied: the bytes that reached out. Failed leaves errno set.
CopyEnd CopyBytes(int in, int out, const struct stat& st, dev_t to, ReadLease& lease, CopyProgress& progress,
                  std::uint64_t& copied);

// A new file beside its destination name in one of three forms, by what the filesystem offers:
// unnamed (O_TMPFILE, named at the end by linkat through /proc, so that a crash leaves nothing
// visible), under a hidden temporary name (linked, or renamed without replacing, at the end), or
// for a filesystem with neither hard links nor the no-replace rename, under the destination name
// itself, claimed with O_EXCL: no rename that could replace is ever called.
class CopyTarget {
public:
    enum class Form { Unnamed, Temporary, Claimed };

    CopyTarget() = default;
    CopyTarget(const CopyTarget&) = delete;
    CopyTarget& operator=(const CopyTarget&) = delete;
    ~CopyTarget() { Discard(); }

    /// Creates it in directory for name; false (errno set) when it cannot be created. A name taken
    /// is EEXIST, seen before a byte is copied only for the claimed form.
    bool Create(int directory, const Path& name, mode_t mode, TargetFacts& facts, CopyMemo& memo);

    /// Its descriptor, open for writing; -1 before Create.
    int Get() const { return fd_.Get(); }
    /// True when the file was created under the destination name itself.
    bool ClaimedName() const { return form_ == Form::Claimed; }
    /// True when the file was created unnamed.
    bool Unnamed() const { return fd_ && form_ == Form::Unnamed; }
    /// Gives an unnamed file another directory of the same mount and another name to be published at.
    void Retarget(int directory, const Path& name) {
        directory_ = directory;
        name_ = name;
    }

    /// Puts the finished file at its name without replacing anything; false (errno set, EEXIST
    /// for a name taken meanwhile) when it cannot, the file then still ours to discard.
    bool Publish();

    /// Takes back what was created and not published: an unnamed file vanishes with its descriptor.
    void Discard();

    /// Lets go of a published file; takes back one that has not been.
    void Close();

    /// Takes a published file off its name again while the name still leads to it.
    void Unpublish();

private:
    std::string SelfPath() const;
    bool CreateUnnamed(mode_t mode, TargetFacts& facts);
    bool ProbeNaming(TargetFacts& facts);
    bool Claim(mode_t mode);
    bool CreateTemporary(mode_t mode, CopyMemo& memo);

    int directory_ = -1;
    Path name_;
    std::string temporary_;
    FileDescriptor fd_;
    Form form_ = Form::Unnamed;
    bool links_ = false;
    bool done_ = false;
};

} // namespace rtl::across
