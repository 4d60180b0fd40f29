// Reading the command line: options in "--name VALUE" and "--name=VALUE" form, then the checks across them.
#include "cli/Options.h"

#include "cli/DisplayText.h"

#include <string_view>

namespace cli {

namespace {

std::optional<ConflictPolicy> PolicyNamed(std::string_view name)
{
    if (name == "stop")
        return ConflictPolicy::Stop;
    if (name == "skip")
        return ConflictPolicy::Skip;
    if (name == "number")
        return ConflictPolicy::Number;
    if (name == "path")
        return ConflictPolicy::Path;
    return std::nullopt;
}

} // namespace

std::optional<std::string> ParseOptions(const std::vector<std::string>& arguments, Options& options)
{
    bool optionsEnded = false;
    bool separatorGiven = false;
    bool policyGiven = false;
    bool undo = false;
    bool resume = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view arg(arguments[i]);
        if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
            options.operands.emplace_back(arg);
            continue;
        }
        // "--name=value" or "--name value" for the options that take a value.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string_view::npos)
            value = std::string(arg.substr(equals + 1));
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        // --undo names a mode; its FILE is the one operand ("--undo --dry-run FILE").
        if (name == "--undo" && !value) {
            if (undo)
                return "only one --undo is taken";
            undo = true;
            continue;
        }
        const bool takesValue = name == "--on-conflict" || name == "--path-separator" || name == "--journal" ||
                                name == "--undo" || name == "--resume";
        if (!takesValue && value)
            return "option '" + std::string(name) + "' takes no value";
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.mode = Mode::Help;
            return std::nullopt; // help is shown whatever else stands on the line
        } else if (arg == "--version") {
            options.mode = Mode::Version;
            return std::nullopt;
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--null" || arg == "-0") {
            options.null = true;
        } else if (takesValue) {
            const std::optional<std::string> given = takeValue();
            if (!given)
                return "option '" + std::string(name) + "' needs a value";
            if (name == "--on-conflict") {
                const std::optional<ConflictPolicy> policy = PolicyNamed(*given);
                if (!policy)
                    return "--on-conflict takes stop, skip, number or path, not '" + DisplayText(*given) + "'";
                options.policy = *policy;
                policyGiven = true;
            } else if (name == "--path-separator") {
                // A separator of the system's own would put the entry into a sub-directory.
                if (given->find('/') != std::string::npos || given->find(rtl::PathDelim) != std::string::npos)
                    return "--path-separator may not hold a path separator";
                options.pathSeparator = *given;
                separatorGiven = true;
            } else if (name == "--journal") {
                if (given->empty())
                    return "--journal needs a file name";
                if (!options.journal.empty())
                    return resume ? "--resume appends to the journal it reads; --journal is not taken"
                                  : "only one --journal is taken";
                options.journal = *given;
            } else if (name == "--resume") {
                if (given->empty())
                    return "--resume needs a file name";
                if (resume)
                    return "only one --resume is taken";
                if (!options.journal.empty())
                    return "--resume appends to the journal it reads; --journal is not taken";
                resume = true;
                options.journal = *given;
            } else {
                // "--undo=FILE"
                if (undo)
                    return "only one --undo is taken";
                undo = true;
                options.operands.push_back(*given);
            }
        } else {
            return "unknown option '" + DisplayText(std::string(arg)) + "'";
        }
    }

    if (resume && undo)
        return "--undo and --resume are two modes; only one is taken";
    if (resume) {
        options.mode = Mode::Resume;
        if (!options.operands.empty())
            return "--resume takes SOURCE and DESTINATION from the journal; none is taken on the line";
        if (options.dryRun)
            return "--resume has no --dry-run";
    } else if (undo) {
        options.mode = Mode::Undo;
        if (options.operands.size() != 1)
            return "--undo takes one journal FILE, and no SOURCE or DESTINATION";
        if (options.operands.front().empty())
            return "--undo needs a file name";
        if (!options.journal.empty())
            return "--undo writes to the journal it reads; --journal is not taken";
        options.journal = options.operands.front();
        options.operands.clear();
        if (policyGiven || separatorGiven)
            return "--undo puts every entry back under its own name; --on-conflict is not taken";
    } else {
        if (options.operands.size() != 2)
            return options.operands.size() < 2 ? "SOURCE and DESTINATION are needed"
                                                : "only SOURCE and DESTINATION are taken";
        if (options.dryRun && !options.journal.empty())
            return "--dry-run writes no journal";
    }
    if (options.null && !options.dryRun)
        return "--null is for the list of --dry-run";
    if (separatorGiven && options.policy != ConflictPolicy::Path)
        return "--path-separator is for --on-conflict=path";
    return std::nullopt;
}

} // namespace cli
