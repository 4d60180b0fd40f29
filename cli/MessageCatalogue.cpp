// Reading a gettext catalogue and evaluating its plural rule, with no library beyond the standard one.
#include "cli/MessageCatalogue.h"

#include <cstring>

namespace cli {

namespace {

// The rule's grammar, as gettext's: a conditional over ||, &&, equality, comparison, + -, * / %, ! and
// parentheses, with n and decimal numbers.
class PluralRule {
public:
    // Keeps a view of the rule, so the text must outlive the object. Evaluation moves at_ forward
    // and never resets it: one object serves one evaluation.
    PluralRule(std::string_view text, std::uint64_t n) : text_(text), n_(n) {}

    // The rule counts only if it was read to its very end: for "n != 1 )" the leftover parenthesis
    // gives false, although value has been set. The caller must not use value then.
    bool Evaluate(std::uint64_t& value) {
        value = Conditional();
        Blanks();
        return ok_ && at_ == text_.size();
    }

private:
    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) ++at_;
    }
    // Skips blanks, then moves past the token only on a match; on a mismatch the cursor stays
    // before the same text, so callers can try one token after another.
    bool Take(std::string_view token) {
        Blanks();
        if (text_.substr(at_, token.size()) != token) return false;
        // "!" is not the start of "!=", nor "<" of "<=".
        if ((token == "!" || token == "<" || token == ">" || token == "=") && at_ + 1 < text_.size() &&
            text_[at_ + 1] == '=')
            return false;
        at_ += token.size();
        return true;
    }
    // Parsing and evaluating are one pass, so both branches are always run through to move the
    // cursor past them, and the test only picks the result. With n = 21, "n%10==1 ? 0 : 1" tests
    // 21 % 10 = 1, which equals 1, and gives 0.
    std::uint64_t Conditional() {
        const std::uint64_t test = Or();
        if (!Take("?")) return test;
        const std::uint64_t yes = Conditional();
        if (!Take(":")) ok_ = false;
        const std::uint64_t no = Conditional();
        return test != 0 ? yes : no;
    }
    // The right operand stands first in the C++ expression on purpose: were value tested first, a
    // true left side would skip the call and leave the operand's text unread. And() does the same.
    std::uint64_t Or() {
        std::uint64_t value = And();
        while (Take("||")) value = (And() != 0) || (value != 0);
        return value;
    }
    std::uint64_t And() {
        std::uint64_t value = Equality();
        while (Take("&&")) value = (Equality() != 0) && (value != 0);
        return value;
    }
    // Each comparison yields 0 or 1 and feeds the next one, so a chain groups from the left, as in
    // C.
    std::uint64_t Equality() {
        std::uint64_t value = Comparison();
        for (;;) {
            if (Take("==")) value = value == Comparison();
            else if (Take("!=")) value = value != Comparison();
            else return value;
        }
    }
    // The two-character tokens are tried first; Take also refuses "<" or ">" when "=" follows.
    std::uint64_t Comparison() {
        std::uint64_t value = Sum();
        for (;;) {
            if (Take("<=")) value = value <= Sum();
            else if (Take(">=")) value = value >= Sum();
            else if (Take("<")) value = value < Sum();
            else if (Take(">")) value = value > Sum();
            else return value;
        }
    }
    // Unsigned arithmetic wraps: "n-2" with n = 1 gives 2^64 - 1, which FindPlural then turns down
    // as out of range.
    std::uint64_t Sum() {
        std::uint64_t value = Product();
        for (;;) {
            if (Take("+")) value += Product();
            else if (Take("-")) value -= Product();
            else return value;
        }
    }
    std::uint64_t Product() {
        std::uint64_t value = Unary();
        for (;;) {
            if (Take("*")) {
                value *= Unary();
            } else if (Take("/") || Take("%")) {
                // Take has just moved past the operator, so the character before the cursor tells
                // which of the two it was.
                const bool divide = text_[at_ - 1] == '/';
                const std::uint64_t by = Unary();
                // A zero divisor fails the whole rule instead of dividing; PluralForm then answers
                // 0.
                if (by == 0) return ok_ = false, 0;
                value = divide ? value / by : value % by;
            } else {
                return value;
            }
        }
    }
    std::uint64_t Unary() {
        // Binds tighter than any binary operator: "!n==0" is read as "(!n)==0".
        if (Take("!")) return Unary() == 0;
        if (Take("(")) {
            const std::uint64_t value = Conditional();
            if (!Take(")")) ok_ = false;
            return value;
        }
        if (Take("n")) return n_;
        Blanks();
        std::uint64_t value = 0;
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') value = value * 10 + (text_[at_++] - '0');
        // No digit where an operand must stand fails the rule. The cursor does not move, so the
        // callers find no operator they know and the recursion unwinds. An empty rule ends here
        // too.
        if (at_ == start) ok_ = false;
        return value;
    }

    std::string_view text_;
    std::uint64_t n_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// A header field's value ("Plural-Forms: nplurals=1; plural=0;" holds both parts).
std::string_view HeaderField(std::string_view header, std::string_view name) {
    // The name must start the line and be followed directly by a colon, in the same letter case.
    // The value keeps its leading blank and is a view into header; a last line without a newline
    // ends at the text's end.
    for (std::size_t at = 0; at < header.size();) {
        const std::size_t end = std::min(header.find('\n', at), header.size());
        const std::string_view line = header.substr(at, end - at);
        if (line.substr(0, name.size()) == name && line.size() > name.size() && line[name.size()] == ':')
            return line.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

} // namespace

// A rule that cannot be evaluated selects form 0, the first one.
std::uint64_t PluralForm(std::string_view rule, std::uint64_t n) {
    std::uint64_t value = 0;
    return PluralRule(rule, n).Evaluate(value) ? value : 0;
}

// Reads the binary catalogue format of gettext (MO). Each offset is checked against the size
// before it is followed, and entries are copied out, so bytes need not outlive the call.
bool MessageCatalogue::Load(std::string_view bytes) {
    entries_.clear();
    // Puts the value together byte by byte, so the result does not depend on the byte order of the
    // machine; swapped means the file is big-endian.
    const auto word = [&](std::size_t at, bool swapped, std::uint32_t& value) {
        if (at + 4 > bytes.size()) return false;
        unsigned char b[4];
        std::memcpy(b, bytes.data() + at, 4);
        value = swapped ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3])
                        : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0]);
        return true;
    };
    std::uint32_t magic = 0;
    if (!word(0, false, magic)) return false;
    // The magic number is first read as little-endian; seeing its bytes reversed shows that the
    // file was written big-endian.
    const bool swapped = magic == 0xde120495u;
    if (!swapped && magic != 0x950412deu) return false;
    std::uint32_t count = 0, originals = 0, translations = 0;
    if (!word(8, swapped, count) || !word(12, swapped, originals) || !word(16, swapped, translations)) return false;
    // Each table row is 8 bytes, a length and then an offset: with a table at 28, row 2 has its
    // length at 44 and its offset at 48. Widening to size_t comes before the arithmetic, so that
    // it is not done in 32 bits where size_t is larger.
    const auto string = [&](std::uint32_t table, std::uint32_t i, std::string_view& text) {
        std::uint32_t length = 0, offset = 0;
        if (!word(std::size_t{table} + 8 * std::size_t{i}, swapped, length) ||
            !word(std::size_t{table} + 8 * std::size_t{i} + 4, swapped, offset) ||
            std::size_t{offset} + length > bytes.size())
            return false;
        text = bytes.substr(offset, length);
        return true;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view original, translation;
        if (!string(originals, i, original) || !string(translations, i, translation)) {
            // One bad row rejects the catalogue, and the entries read before it are dropped too.
            entries_.clear();
            return false;
        }
        if (original.empty()) {
            // The header: the rule for plural forms.
            const std::string_view forms = HeaderField(translation, "Plural-Forms");
            // "nplurals=" cannot match here, since an "s" follows its "plural". For " nplurals=1;
            // plural=0;" the rule becomes "0", cut at the semicolon; without one it runs to the
            // end of the field.
            const std::size_t plural = forms.find("plural=");
            const std::size_t nplurals = forms.find("nplurals=");
            if (plural != std::string_view::npos) {
                std::string_view rule = forms.substr(plural + 7);
                rule = rule.substr(0, rule.find(';'));
                rule_ = std::string(rule);
            }
            if (nplurals != std::string_view::npos) {
                std::size_t value = 0;
                for (std::size_t k = nplurals + 9; k < forms.size() && forms[k] >= '0' && forms[k] <= '9'; ++k)
                    value = value * 10 + static_cast<std::size_t>(forms[k] - '0');
                forms_ = value;
            }
            continue;
        }
        // The singular form names a plural entry; its forms are NUL-separated.
        std::vector<std::string> forms;
        // With <= an empty translation still gives one empty form, which the lookups treat as
        // untranslated. "a", NUL, "b" gives two forms: at goes 0, 2, 4 and passes the size of 3.
        for (std::size_t at = 0; at <= translation.size();) {
            const std::size_t end = std::min(translation.find('\0', at), translation.size());
            forms.emplace_back(translation.substr(at, end - at));
            at = end + 1;
        }
        // The key is the original up to its first NUL, so a plural entry is found by its singular.
        // A repeated key replaces the earlier entry.
        entries_[std::string(original.substr(0, original.find('\0')))] = std::move(forms);
    }
    return true;
}

// The key is the context, byte 4 and the text, as gettext joins them; the separator is added even
// for an empty context. Null means no entry or an empty translation. The pointer leads into
// entries_ and does not survive another Load.
const std::string* MessageCatalogue::Find(std::string_view context, std::string_view text) const {
    std::string key(context);
    key += '\x04';
    key += text;
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second.empty() || found->second.front().empty()) return nullptr;
    return &found->second.front();
}

const std::string* MessageCatalogue::FindPlural(std::string_view context, std::string_view singular,
                                                std::uint64_t n) const {
    std::string key(context);
    key += '\x04';
    key += singular;
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    const std::uint64_t form = PluralForm(rule_, n);
    // The rule's result is checked against both the forms stored and the number the header
    // declared, because a rule can yield any number.
    if (form >= found->second.size() || form >= forms_ || found->second[form].empty()) return nullptr;
    return &found->second[form];
}

} // namespace cli
