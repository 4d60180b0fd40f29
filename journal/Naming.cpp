// Numbered and path-derived names, on the platform's own separators (a double-byte trail byte is none).
#include "journal/Naming.h"

#include "rtl/NameRules.h"

#include <vector>

namespace journal {

namespace {

// True when the byte continues a UTF-8 character: a name is never cut before one.
bool Continues(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

rtl::Path NumberedName(const rtl::Path& name, unsigned n) {
    // A dot byte is never the trail byte of a double-byte character, so a byte search is exact.
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == rtl::Path::npos || dot == 0 ? name.size() : dot;
    const rtl::Path tail = " (" + std::to_string(n) + ")" + name.substr(stem);
    rtl::Path numbered = name.substr(0, stem) + tail;
    // A name that fits no longer with its number loses the end of its stem, a character at a time, so
    // that the number and the extension stay; one whose extension alone leaves no room stays too long.
    std::size_t keep = stem;
    while (rtl::NameUnits(numbered) > rtl::MaxNameUnits && keep > 0) {
        do --keep;
        while (keep > 0 && Continues(name[keep]));
        numbered = name.substr(0, keep) + tail;
    }
    return keep > 0 ? numbered : name.substr(0, stem) + tail;
}

rtl::Path PathDerivedName(const rtl::Path& root, const rtl::Path& entry, const std::string& separator) {
    // The steps are taken off the end by the platform's own name extraction, which knows which
    // bytes are separators; a root of a drive keeps its separator, any other root has none.
    rtl::Path rest = entry;
    std::vector<rtl::Path> steps;
    while (rest.size() > root.size()) {
        const rtl::Path name = rtl::ExtractEntryName(rest);
        steps.push_back(name);
        if (name.size() >= rest.size()) break;
        rest.resize(rest.size() - name.size());
        if (rest.size() > root.size()) rest.pop_back(); // the separator before the name
    }
    rtl::Path joined;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (!joined.empty()) joined += separator;
        joined += *step;
    }
    return joined;
}

rtl::Path ParentDirectory(const rtl::Path& path) {
    const rtl::Path name = rtl::ExtractEntryName(path);
    if (name.size() == path.size()) return ".";
    const rtl::Path parent = path.substr(0, path.size() - name.size());
    // Without its separator a root would be no directory ("") or a drive's current one ("C:").
    const rtl::Path bare = rtl::ExcludeTrailingPathDelimiter(parent);
    return bare.empty() || bare.back() == ':' ? parent : bare;
}

unsigned NumberMemo::First(const rtl::Path& base) const {
    const auto found = next_.find(base);
    return found == next_.end() ? 2 : found->second;
}

void NumberMemo::Taken(const rtl::Path& base, unsigned n) {
    unsigned& next = next_.try_emplace(base, 2).first->second;
    if (n + 1 > next) next = n + 1;
}

NameCandidates::NameCandidates(ConflictPolicy policy, const std::string& separator, const rtl::Path& root,
                               const rtl::Path& source, const rtl::Path& name, NumberMemo* memo)
    : policy_(policy), own_(name), memo_(memo) {
    if (policy_ == ConflictPolicy::Path) derived_ = PathDerivedName(root, source, separator);
}

bool NameCandidates::Next(rtl::Path& name) {
    const unsigned k = tried_++;
    if (k == 0) {
        name = own_;
        return true;
    }
    switch (policy_) {
    case ConflictPolicy::Stop:
    case ConflictPolicy::Skip: return false;
    case ConflictPolicy::Number: break;
    case ConflictPolicy::Path:
        // An entry at the top level has its own name for its path: numbering follows at once.
        if (k == 1 && derived_ != own_) {
            name = derived_;
            return true;
        }
        break;
    }
    number_ = number_ == 0 ? (memo_ != nullptr ? memo_->First(Base()) : 2) : number_ + 1;
    name = NumberedName(Base(), number_);
    return true;
}

void NameCandidates::FoundTaken() {
    if (number_ != 0 && memo_ != nullptr) memo_->Taken(Base(), number_);
}

} // namespace journal
