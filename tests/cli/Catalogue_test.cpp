// The command line's catalogue: the language a locale asks for, and the engine's errors in each language.
#include "cli/Catalogue.h"
#include "cli/MessageCatalogue.h"

#include "FmxUtils/FmxUtils.h"
#include "rtl/ResStrings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>

namespace {

struct WantedCase {
    const char* label;
    std::vector<std::string> wanted; // as MessageLanguages gives them
    std::string language;            // the catalogue's language, "" for English
};

void PrintTo(const WantedCase& row, std::ostream* os) {
    *os << row.label;
}

class CatalogueLanguageTest : public ::testing::TestWithParam<WantedCase> {};

TEST_P(CatalogueLanguageTest, IsTheFirstWantedThatHasACatalogue) {
    EXPECT_EQ(cli::CatalogueLanguage(GetParam().wanted), GetParam().language);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Wanted, CatalogueLanguageTest, ::testing::Values(
    WantedCase{"Nothing", {}, ""},
    WantedCase{"JapaneseLocale", {"ja_JP.UTF-8"}, "ja"},
    WantedCase{"JapaneseInEucJp", {"ja_JP.eucJP"}, "ja"},
    WantedCase{"BareJa", {"ja"}, "ja"},
    WantedCase{"GermanHasNoCatalogue", {"de_DE.UTF-8"}, ""},
    WantedCase{"EnglishBeforeJapanese", {"en_US.UTF-8", "ja"}, ""},
    WantedCase{"LanguageListSkipsWhatHasNone", {"de", "ja", "en_US.UTF-8"}, "ja"},
    WantedCase{"JavaneseIsNotJapanese", {"jv_ID"}, ""},
    WantedCase{"C", {"C"}, ""}),
    [](const ::testing::TestParamInfo<WantedCase>& row) { return row.param.label; });
// clang-format on

// Every text has its Japanese, but the engine's own messages, which a Japanese run shows as the
// engine's fixed texts; and po/zorvant-flatten.pot is the template of every text there is.
TEST(CatalogueTest, JapaneseTranslatesEveryTextAndTheTemplateHoldsEveryOne) {
    cli::UseLanguage("ja");
    ASSERT_EQ(cli::CurrentLanguage(), "ja");
    for (int i = 0; i <= static_cast<int>(cli::Msg::InvalidInput); ++i) {
        const auto id = static_cast<cli::Msg>(i);
        if (id >= cli::Msg::CantCreate) continue;
        const std::string japanese = cli::Text(id);
        cli::UseLanguage("");
        const std::string english = cli::Text(id);
        cli::UseLanguage("ja");
        // Texts that read the same in both (a placeholder, an option's name alone) are exempt.
        if (english.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos &&
            english.find(' ') != std::string::npos)
            EXPECT_NE(japanese, english) << "untranslated: " << english;
    }
    EXPECT_EQ(cli::Counted(3, cli::Noun::Entry), "3 件");
    cli::UseLanguage("");
    EXPECT_EQ(cli::Counted(1, cli::Noun::Entry), "1 entry");
    EXPECT_EQ(cli::Counted(2, cli::Noun::DirectoryWas), "2 directories were");
    std::ifstream file(ZORVANT_SOURCE_DIR "/po/zorvant-flatten.pot", std::ios::binary);
    if (!file) GTEST_SKIP() << "the source tree's po/ cannot be read from here";
    const std::string pot((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pot, cli::TranslationTemplate()) << "po/zorvant-flatten.pot differs from the texts: write it anew";
}

struct PluralCase {
    const char* rule;
    std::uint64_t n;
    std::uint64_t form;
};

// Plural rules of gettext's catalogues, as a translator writes them for their language.
TEST(PluralFormTest, EvaluatesTheRulesOfTheCatalogues) {
    const PluralCase rows[] = {
        {"0", 5, 0},
        {"n != 1", 1, 0},
        {"n != 1", 0, 1},
        {"n>1", 1, 0},
        {"(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2", 3, 1},
        {"(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2", 7, 2},
        // Russian and Polish.
        {"(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)", 21, 0},
        {"(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)", 12, 2},
        {"(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)", 22, 1},
        {"!(n == 1)", 1, 0},
        {"n %", 3, 0}};
    for (const PluralCase& row : rows)
        EXPECT_EQ(cli::PluralForm(row.rule, row.n), row.form) << row.rule << " " << row.n;
}

struct EngineCase {
    const char* label;
    std::shared_ptr<const rtl::Exception> error; // shared: a row keeps the error's own class
    const char* english;
};

void PrintTo(const EngineCase& row, std::ostream* os) {
    *os << row.label;
}

class EngineMessageTest : public ::testing::TestWithParam<EngineCase> {
protected:
    void TearDown() override { cli::UseLanguage(""); }
};

// Under Japanese the engine's own fixed text, byte for byte; under English ours, with the same path.
TEST_P(EngineMessageTest, IsTheFixedTextInJapaneseAndOursInEnglish) {
    const EngineCase& row = GetParam();
    cli::UseLanguage("");
    EXPECT_EQ(cli::EngineMessage(*row.error), row.english);
    cli::UseLanguage("ja");
    EXPECT_EQ(cli::EngineMessage(*row.error), row.error->Message());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Errors, EngineMessageTest, ::testing::Values(
    EngineCase{"CannotCreate", std::make_shared<rtl::EFCreateError>(rtl::CreateError("d/x", 17)), "cannot create file d/x"},
    EngineCase{"CannotOpen", std::make_shared<rtl::EFOpenError>(rtl::OpenError("s/%s", 13)), "cannot open file s/%s"},
    EngineCase{"CannotMove", std::make_shared<FmxUtils::EFCantMove>(FmxUtils::CantMove("s/y")), "cannot move s/y"},
    // 2 is "no such file" to both systems; 9999 is nothing the table names.
    EngineCase{"FileNotFound", std::make_shared<rtl::EInOutError>(2), "file not found"},
    EngineCase{"NumberedInOutError", std::make_shared<rtl::EInOutError>(9999), "I/O error (9999)"},
    EngineCase{"WithoutTemplate", std::make_shared<rtl::Exception>("as it was given"), "as it was given"}),
    [](const ::testing::TestParamInfo<EngineCase>& row) { return row.param.label; });
// clang-format on

} // namespace
