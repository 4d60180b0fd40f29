// Reading the command line: a table of the options, long ones by their name or a beginning only they have,
// short ones alone or run together, then the checks across them.
#include "cli/Options.h"

#include "cli/DisplayText.h"

#include <string_view>
#include <vector>

namespace cli {

namespace {

enum class OptionName { DryRun, Null, OnConflict, PathSeparator, Journal, Undo, Resume, Verbose, Quiet, Help, Version };

enum class Value {
    None,     // a switch: "--name=VALUE" is refused
    Required, // "--name=VALUE" or "--name VALUE"
    Optional, // "--name=VALUE", or "--name" alone (--undo, whose FILE may come as an operand)
};

struct OptionSpec {
    OptionName name;
    std::string_view longName; // without its "--"
    char shortName;            // 0: none
    Value value;
};

constexpr OptionSpec Specs[] = {
    {OptionName::DryRun, "dry-run", 0, Value::None},
    {OptionName::Null, "null", '0', Value::None},
    {OptionName::OnConflict, "on-conflict", 0, Value::Required},
    {OptionName::PathSeparator, "path-separator", 0, Value::Required},
    {OptionName::Journal, "journal", 0, Value::Required},
    {OptionName::Undo, "undo", 0, Value::Optional},
    {OptionName::Resume, "resume", 0, Value::Required},
    {OptionName::Verbose, "verbose", 'v', Value::None},
    {OptionName::Quiet, "quiet", 'q', Value::None},
    {OptionName::Help, "help", 'h', Value::None},
    {OptionName::Version, "version", 0, Value::None},
};

// What the options said, before the checks across them.
struct Given {
    bool undo = false;
    bool resume = false;
    bool policy = false;
    bool separator = false;
    bool verbose = false;
    bool quiet = false;
};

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

std::string Quoted(std::string_view text)
{
    return "'" + DisplayText(std::string(text)) + "'";
}

// The option a long name stands for: the one of that whole name, else the only one it begins; on
// failure nothing, with why in error.
const OptionSpec* FindLong(std::string_view name, std::string_view argument, std::string& error)
{
    std::vector<const OptionSpec*> begun;
    for (const OptionSpec& spec : Specs) {
        if (spec.longName == name)
            return &spec;
        if (!name.empty() && spec.longName.substr(0, name.size()) == name)
            begun.push_back(&spec);
    }
    if (begun.size() == 1)
        return begun.front();
    if (begun.empty()) {
        error = "unknown option " + Quoted(argument);
        return nullptr;
    }
    std::string candidates;
    for (const OptionSpec* spec : begun)
        candidates += (candidates.empty() ? "--" : ", --") + std::string(spec->longName);
    error = "option " + Quoted(argument) + " is ambiguous: " + candidates;
    return nullptr;
}

// Takes one option with its value (nothing for a switch, and for --undo alone); the usage error, if any.
std::optional<std::string> Apply(const OptionSpec& spec, const std::optional<std::string>& value, Options& options,
                                 Given& given)
{
    switch (spec.name) {
    case OptionName::DryRun:
        options.dryRun = true;
        break;
    case OptionName::Null:
        options.null = true;
        break;
    case OptionName::Verbose:
        given.verbose = true;
        break;
    case OptionName::Quiet:
        given.quiet = true;
        break;
    case OptionName::Help:
        options.mode = Mode::Help;
        break;
    case OptionName::Version:
        options.mode = Mode::Version;
        break;
    case OptionName::OnConflict: {
        const std::optional<ConflictPolicy> policy = PolicyNamed(*value);
        if (!policy)
            return "--on-conflict takes stop, skip, number or path, not " + Quoted(*value);
        options.policy = *policy;
        given.policy = true;
        break;
    }
    case OptionName::PathSeparator:
        // A separator of the system's own would put the entry into a sub-directory.
        if (value->find('/') != std::string::npos || value->find(rtl::PathDelim) != std::string::npos)
            return "--path-separator may not hold a path separator";
        options.pathSeparator = *value;
        given.separator = true;
        break;
    case OptionName::Journal:
        if (value->empty())
            return "--journal needs a file name";
        if (!options.journal.empty())
            return given.resume ? "--resume appends to the journal it reads; --journal is not taken"
                                : "only one --journal is taken";
        options.journal = *value;
        break;
    case OptionName::Resume:
        if (value->empty())
            return "--resume needs a file name";
        if (given.resume)
            return "only one --resume is taken";
        if (!options.journal.empty())
            return "--resume appends to the journal it reads; --journal is not taken";
        given.resume = true;
        options.journal = *value;
        break;
    case OptionName::Undo:
        if (given.undo)
            return "only one --undo is taken";
        given.undo = true;
        // "--undo=FILE"; "--undo" alone names the mode, and its FILE is the one operand.
        if (value)
            options.operands.push_back(*value);
        break;
    }
    return std::nullopt;
}

// Reads "--name", "--name=VALUE" or "--name VALUE" at arguments[i], moving i past a value it takes.
std::optional<std::string> ReadLong(const std::vector<std::string>& arguments, std::size_t& i, Options& options,
                                    Given& given)
{
    const std::string_view arg(arguments[i]);
    const std::size_t equals = arg.find('=');
    const std::string_view typed = arg.substr(0, equals);
    std::string error;
    const OptionSpec* spec = FindLong(typed.substr(2), equals == std::string_view::npos ? arg : typed, error);
    if (spec == nullptr)
        return error;
    const std::string name = "--" + std::string(spec->longName);
    std::optional<std::string> value;
    if (equals != std::string_view::npos)
        value = std::string(arg.substr(equals + 1));
    if (spec->value == Value::None && value)
        return "option '" + name + "' takes no value";
    if (spec->value == Value::Required && !value) {
        if (i + 1 >= arguments.size())
            return "option '" + name + "' needs a value";
        value = arguments[++i];
    }
    return Apply(*spec, value, options, given);
}

// Reads "-x" or switches run together ("-0v").
std::optional<std::string> ReadShort(std::string_view arg, Options& options, Given& given)
{
    for (const char letter : arg.substr(1)) {
        const OptionSpec* found = nullptr;
        for (const OptionSpec& spec : Specs)
            if (spec.shortName != 0 && spec.shortName == letter)
                found = &spec;
        if (found == nullptr)
            return "unknown option " + Quoted(std::string("-") + letter);
        if (std::optional<std::string> error = Apply(*found, std::nullopt, options, given))
            return error;
        if (options.mode == Mode::Help)
            return std::nullopt;
    }
    return std::nullopt;
}

// The checks across the options once all are read: which mode, and what it takes.
std::optional<std::string> CheckMode(const Given& given, Options& options)
{
    if (given.resume && given.undo)
        return "--undo and --resume are two modes; only one is taken";
    if (given.resume) {
        options.mode = Mode::Resume;
        if (!options.operands.empty())
            return "--resume takes SOURCE and DESTINATION from the journal; none is taken on the line";
        if (options.dryRun)
            return "--resume has no --dry-run";
    } else if (given.undo) {
        options.mode = Mode::Undo;
        if (options.operands.size() != 1)
            return "--undo takes one journal FILE, and no SOURCE or DESTINATION";
        if (options.operands.front().empty())
            return "--undo needs a file name";
        if (!options.journal.empty())
            return "--undo writes to the journal it reads; --journal is not taken";
        options.journal = options.operands.front();
        options.operands.clear();
        if (given.policy || given.separator)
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
    if (given.separator && options.policy != ConflictPolicy::Path)
        return "--path-separator is for --on-conflict=path";
    if (given.verbose && given.quiet)
        return "--verbose and --quiet ask for opposites; only one is taken";
    options.verbosity = given.verbose ? Verbosity::Verbose : given.quiet ? Verbosity::Quiet : Verbosity::Normal;
    return std::nullopt;
}

} // namespace

std::optional<std::string> ParseOptions(const std::vector<std::string>& arguments, Options& options)
{
    Given given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view arg(arguments[i]);
        std::optional<std::string> error;
        if (optionsEnded || arg.size() < 2 || arg.front() != '-')
            options.operands.emplace_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg[1] == '-')
            error = ReadLong(arguments, i, options, given);
        else
            error = ReadShort(arg, options, given);
        if (error)
            return error;
        // Help and the version are shown whatever else stands on the line.
        if (options.mode == Mode::Help || options.mode == Mode::Version)
            return std::nullopt;
    }
    return CheckMode(given, options);
}

} // namespace cli
