// The browsing lists' name order: one sort key per name, one sort per batch.
#include "components/NameOrder.h"

#include <algorithm>
#include <utility>

namespace components {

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
