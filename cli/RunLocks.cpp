// The command line's hold on its run's directories, and what it says when another run holds one.
#include "cli/RunLocks.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Report.h"

#include <string>

namespace cli {

namespace {

// Says that another run holds the directory, with its program and process where the system tells.
int Refuse(Msg role, const rtl::Path& directory, const rtl::LockHolder& holder) {
    const std::string label = Text(Msg::Labelled, {Text(role), DisplayText(directory)});
    if (holder.process > 0)
        Report(Text(Msg::InUseByRun, {label, holder.program.empty() ? std::string("?") : DisplayText(holder.program),
                                      std::to_string(holder.process)}));
    else Report(Text(Msg::InUseByAnotherRun, {label}));
    return ExitError;
}

} // namespace

std::optional<int> RunLocks::Take(const rtl::Path& source, const rtl::Path& destination, bool lookOnly) {
    rtl::LockHolder holder;
    if (lookOnly) {
        if (rtl::RunLock::HeldElsewhere(destination, holder)) return Refuse(Msg::RoleDestination, destination, holder);
        if (rtl::RunLock::HeldElsewhere(source, holder)) return Refuse(Msg::RoleSource, source, holder);
        return std::nullopt;
    }
    destination_ = std::make_unique<rtl::RunLock>(destination);
    if (!destination_->Held()) return Refuse(Msg::RoleDestination, destination, destination_->Holder());
    source_ = std::make_unique<rtl::RunLock>(source);
    if (!source_->Held()) return Refuse(Msg::RoleSource, source, source_->Holder());
    return std::nullopt;
}

} // namespace cli
