// The browsing lists' name order: one sort key per name, one sort per batch.
#include "components/NameOrder.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace components {

std::string NameSortKey(const rtl::Path& name) {
    std::string key(name);
    bool ascii = true;
    for (char& c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            ascii = false;
            break;
        }
        if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte + ('a' - 'A'));
    }
    if (ascii) return key;
    // Only names beyond ASCII pay for Unicode case folding; its UTF-8 form orders ASCII exactly as the
    // lowered bytes above, so both kinds of key compare consistently.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded().toStdString();
}

void SortNames(std::vector<rtl::Path>& names) {
    // Keys are computed once per name, not once per comparison: a directory of 100,000 files sorts in
    // about 1.7 million comparisons.
    std::vector<std::pair<std::string, rtl::Path>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names) {
        std::string key = NameSortKey(name);
        keyed.emplace_back(std::move(key), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
}

} // namespace components
