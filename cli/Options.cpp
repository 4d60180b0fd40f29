// Reading the command line: a table of the options, long ones by their name or a beginning only they have,
// short ones alone or run together, then the checks across them.
#include "cli/Options.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"

#include <string_view>
#include <utility>
#include <vector>

namespace cli {

namespace {

constexpr unsigned long MaxJobs = 16;

enum class OptionName {
    DryRun,
    Null,
    OnConflict,
    PathSeparator,
    Journal,
    Undo,
    Resume,
    ListJournals,
    Jobs,
    Verbose,
    Quiet,
    Help,
    Version
};

enum class Value {
    None,     // a switch: "--name=VALUE" is refused
    Required, // "--name=VALUE" or "--name VALUE"
    Optional, // "--name=VALUE", or "--name" alone (--undo, whose FILE may come as an operand)
};

struct OptionRow {
    OptionName name;
    std::string_view longName; // without its "--"
    char shortName;            // 0: none
    Value value;
};

constexpr OptionRow OptionRows[] = {
    {OptionName::DryRun, "dry-run", 0, Value::None},
    {OptionName::Null, "null", '0', Value::None},
    {OptionName::OnConflict, "on-conflict", 0, Value::Required},
    {OptionName::PathSeparator, "path-separator", 0, Value::Required},
    {OptionName::Journal, "journal", 0, Value::Required},
    {OptionName::Undo, "undo", 0, Value::Optional},
    {OptionName::Resume, "resume", 0, Value::Required},
    {OptionName::ListJournals, "list-journals", 0, Value::None},
    {OptionName::Jobs, "jobs", 0, Value::Required},
    {OptionName::Verbose, "verbose", 'v', Value::None},
    {OptionName::Quiet, "quiet", 'q', Value::None},
    {OptionName::Help, "help", 'h', Value::None},
    {OptionName::Version, "version", 0, Value::None},
};

// What the options said, before the checks across them.
struct Given {
    bool undo = false;
    bool resume = false;
    bool list = false;
    bool policy = false;
    bool separator = false;
    bool verbose = false;
    bool quiet = false;
};

// The policy a value names: its whole name, or a beginning no other policy's name shares, as an
// option's name may be shortened ("num"); nothing for any other value ("s" is stop or skip).
std::optional<ConflictPolicy> PolicyNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, ConflictPolicy> policies[] = {{"stop", ConflictPolicy::Stop},
                                                                               {"skip", ConflictPolicy::Skip},
                                                                               {"number", ConflictPolicy::Number},
                                                                               {"path", ConflictPolicy::Path}};
    std::optional<ConflictPolicy> begun;
    for (const auto& [policyName, policy] : policies) {
        if (policyName == name) return policy;
        if (name.empty() || policyName.substr(0, name.size()) != name) continue;
        if (begun) return std::nullopt;
        begun = policy;
    }
    return begun;
}

std::string Quoted(std::string_view text) {
    return "'" + DisplayText(std::string(text)) + "'";
}

// The option a long name stands for: the one of that whole name, else the only one it begins; on
// failure nothing, with why in error.
const OptionRow* FindLong(std::string_view name, std::string_view argument, std::string& error) {
    std::vector<const OptionRow*> begun;
    for (const OptionRow& row : OptionRows) {
        if (row.longName == name) return &row;
        if (!name.empty() && row.longName.substr(0, name.size()) == name) begun.push_back(&row);
    }
    if (begun.size() == 1) return begun.front();
    if (begun.empty()) {
        error = Text(Msg::UnknownOption, {Quoted(argument)});
        return nullptr;
    }
    std::string candidates;
    for (const OptionRow* row : begun) candidates += (candidates.empty() ? "--" : ", --") + std::string(row->longName);
    error = Text(Msg::AmbiguousOption, {Quoted(argument), candidates});
    return nullptr;
}

// Takes one option with its value (nothing for a switch, and for --undo alone); the usage error, if any.
std::optional<std::string> Apply(const OptionRow& row, const std::optional<std::string>& value, Options& options,
                                 Given& given) {
    switch (row.name) {
    case OptionName::DryRun: options.dryRun = true; break;
    case OptionName::Null: options.null = true; break;
    case OptionName::Verbose: given.verbose = true; break;
    case OptionName::Quiet: given.quiet = true; break;
    case OptionName::Help: options.mode = Mode::Help; break;
    case OptionName::Version: options.mode = Mode::Version; break;
    case OptionName::OnConflict: {
        const std::optional<ConflictPolicy> policy = PolicyNamed(*value);
        if (!policy) return Text(Msg::PolicyValues, {Quoted(*value)});
        options.policy = *policy;
        given.policy = true;
        break;
    }
    case OptionName::PathSeparator:
        // A separator of the system's own would put the entry into a sub-directory.
        if (value->find('/') != std::string::npos || value->find(rtl::PathDelim) != std::string::npos)
            return Text(Msg::SeparatorHoldsDelimiter);
        options.pathSeparator = *value;
        given.separator = true;
        break;
    case OptionName::Journal:
        if (value->empty()) return Text(Msg::JournalNeedsName);
        if (!options.journal.empty()) return given.resume ? Text(Msg::ResumeAppends) : Text(Msg::OneJournal);
        options.journal = *value;
        break;
    case OptionName::Resume:
        if (value->empty()) return Text(Msg::ResumeNeedsName);
        if (given.resume) return Text(Msg::OneResume);
        if (!options.journal.empty()) return Text(Msg::ResumeAppends);
        given.resume = true;
        options.journal = *value;
        break;
    case OptionName::ListJournals: given.list = true; break;
    case OptionName::Jobs: {
        // Digits only, and few threads: each one holds a copy's descriptors, and more than this
        // many cannot name files any faster into one directory.
        const std::string& digits = *value;
        if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(digits) > MaxJobs) {
            return Text(Msg::JobsValues, {Quoted(digits)});
        }
        options.jobs = static_cast<unsigned>(std::stoul(digits));
        break;
    }
    case OptionName::Undo:
        if (given.undo) return Text(Msg::OneUndo);
        given.undo = true;
        // "--undo=FILE"; "--undo" alone names the mode, and its FILE is the one operand.
        if (value) options.operands.push_back(*value);
        break;
    }
    return std::nullopt;
}

// Reads "--name", "--name=VALUE" or "--name VALUE" at arguments[i], moving i past a value it takes.
std::optional<std::string> ReadLong(const std::vector<std::string>& arguments, std::size_t& i, Options& options,
                                    Given& given) {
    const std::string_view arg(arguments[i]);
    const std::size_t equals = arg.find('=');
    const std::string_view typed = arg.substr(0, equals);
    std::string error;
    const OptionRow* row = FindLong(typed.substr(2), equals == std::string_view::npos ? arg : typed, error);
    if (row == nullptr) return error;
    const std::string name = "--" + std::string(row->longName);
    std::optional<std::string> value;
    if (equals != std::string_view::npos) value = std::string(arg.substr(equals + 1));
    if (row->value == Value::None && value) return Text(Msg::TakesNoValue, {name});
    if (row->value == Value::Required && !value) {
        if (i + 1 >= arguments.size()) return Text(Msg::NeedsValue, {name});
        value = arguments[++i];
    }
    return Apply(*row, value, options, given);
}

// Reads "-x" or switches run together ("-0v").
std::optional<std::string> ReadShort(std::string_view arg, Options& options, Given& given) {
    for (const char letter : arg.substr(1)) {
        const OptionRow* found = nullptr;
        for (const OptionRow& row : OptionRows)
            if (row.shortName != 0 && row.shortName == letter) found = &row;
        if (found == nullptr) return Text(Msg::UnknownOption, {Quoted(std::string("-") + letter)});
        if (std::optional<std::string> error = Apply(*found, std::nullopt, options, given)) return error;
        if (options.mode == Mode::Help) return std::nullopt;
    }
    return std::nullopt;
}

// The checks across the options once all are read: which mode, and what it takes.
std::optional<std::string> CheckMode(const Given& given, Options& options) {
    options.policyGiven = given.policy || given.separator;
    if (given.resume && given.undo) return Text(Msg::TwoModes);
    if (given.list) {
        options.mode = Mode::ListJournals;
        if (given.resume || given.undo || !options.operands.empty() || !options.journal.empty() || options.dryRun ||
            given.policy || given.separator)
            return Text(Msg::ListJournalsAlone);
    } else if (given.resume) {
        options.mode = Mode::Resume;
        if (!options.operands.empty()) return Text(Msg::ResumeTakesNoOperands);
        if (options.dryRun) return Text(Msg::ResumeHasNoDryRun);
    } else if (given.undo) {
        options.mode = Mode::Undo;
        if (options.operands.size() != 1) return Text(Msg::UndoTakesOneFile);
        if (options.operands.front().empty()) return Text(Msg::UndoNeedsName);
        if (!options.journal.empty()) return Text(Msg::UndoWritesItsJournal);
        options.journal = options.operands.front();
        options.operands.clear();
        if (given.policy || given.separator) return Text(Msg::UndoTakesNoPolicy);
    } else {
        if (options.operands.size() != 2)
            return options.operands.size() < 2 ? Text(Msg::SourceAndDestinationNeeded)
                                               : Text(Msg::OnlySourceAndDestination);
        if (options.dryRun && !options.journal.empty()) return Text(Msg::DryRunWritesNoJournal);
    }
    if (options.null && !options.dryRun && !given.verbose) return Text(Msg::NullIsForDryRun);
    if (given.separator && options.policy != ConflictPolicy::Path) return Text(Msg::SeparatorIsForPath);
    if (given.verbose && given.quiet) return Text(Msg::VerboseAndQuiet);
    options.verbosity = given.verbose ? Verbosity::Verbose : given.quiet ? Verbosity::Quiet : Verbosity::Normal;
    return std::nullopt;
}

} // namespace

std::optional<std::string> ParseOptions(const std::vector<std::string>& arguments, Options& options) {
    Given given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view arg(arguments[i]);
        std::optional<std::string> error;
        if (optionsEnded || arg.size() < 2 || arg.front() != '-') options.operands.emplace_back(arg);
        else if (arg == "--") optionsEnded = true;
        else if (arg[1] == '-') error = ReadLong(arguments, i, options, given);
        else error = ReadShort(arg, options, given);
        if (error) return error;
        // Help and the version are shown whatever else stands on the line.
        if (options.mode == Mode::Help || options.mode == Mode::Version) return std::nullopt;
    }
    return CheckMode(given, options);
}

} // namespace cli
