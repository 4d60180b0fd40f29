// A gettext catalogue (.mo) read from its bytes: translations by context and text, plural forms by its rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cli {

/// A catalogue compiled by msgfmt from one language's .po file, built into the program.
struct EmbeddedCatalogue {
    const char* language; ///< its language as gettext names it ("ja", "pt_BR")
    const unsigned char* bytes;
    std::size_t size;
};

/// The catalogues built into the program, one per .po file of the tree's po/ directory.
extern const EmbeddedCatalogue EmbeddedCatalogues[];
extern const std::size_t EmbeddedCatalogueCount;

/// The translations of one catalogue.
class MessageCatalogue {
public:
    /// Reads the bytes of a .mo file (either byte order); false, with nothing loaded, when they are not one.
    bool Load(std::string_view bytes);

    /// The translation of the text in the context; null when the catalogue has none or it is empty.
    const std::string* Find(std::string_view context, std::string_view text) const;

    /// The translation of the plural text (given by its singular form) in the context for the count n,
    /// by the catalogue's Plural-Forms rule; null when it has none.
    const std::string* FindPlural(std::string_view context, std::string_view singular, std::uint64_t n) const;

private:
    std::unordered_map<std::string, std::vector<std::string>> entries_; // by context EOT text
    std::string rule_ = "n != 1";
    std::size_t forms_ = 2;
};

/// The form a Plural-Forms rule (a C expression of n) gives for n; 0 for a rule it cannot read.
std::uint64_t PluralForm(std::string_view rule, std::uint64_t n);

} // namespace cli
