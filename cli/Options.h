// The command line's options: which mode, which policy for a taken name, which journal.
#pragma once

#include "journal/Journal.h"
#include "rtl/FileServices.h"
#include "walk/Walk.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

/// What the program is asked to do.
enum class Mode { Flatten, Undo, Resume, ListJournals, Help, Version };

/// What a run does with an entry whose name is taken in the destination.
using journal::ConflictPolicy;

/// How much a run says besides its errors.
enum class Verbosity {
    Quiet,   ///< -q/--quiet: errors only
    Normal,  ///< the progress line on a terminal and the summary line at the end
    Verbose, ///< -v/--verbose: also each move as it is made
};

/// The options of one invocation.
struct Options {
    Mode mode = Mode::Flatten;
    Verbosity verbosity = Verbosity::Normal;
    bool dryRun = false; ///< --dry-run: say what would happen, touch nothing
    bool null = false;   ///< -0/--null: NUL-separated fields and records
    ConflictPolicy policy = ConflictPolicy::Stop;
    std::string pathSeparator = "_";          ///< --path-separator, for ConflictPolicy::Path
    bool policyGiven = false;                 ///< --on-conflict or --path-separator stood on the line
    unsigned jobs = walk::DefaultCopyWorkers; ///< --jobs: threads that copy ahead of the moves to another filesystem
    rtl::Path journal;                        ///< --journal FILE, or the FILE of --undo or --resume
    std::vector<rtl::Path> operands;          ///< SOURCE and DESTINATION for Mode::Flatten
};

/// Reads the arguments (argv[0] left out); the usage error's text when they do not form a valid call.
/// A long option may be given by any beginning of its name that no other option shares.
std::optional<std::string> ParseOptions(const std::vector<std::string>& arguments, Options& options);

} // namespace cli
