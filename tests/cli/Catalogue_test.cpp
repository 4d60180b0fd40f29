// The command line's catalogue: the language a locale asks for, and the engine's errors in each language.
#include "cli/Catalogue.h"

#include "FmxUtils/FmxUtils.h"
#include "rtl/ResStrings.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

struct LocaleCase {
    const char* label;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool chosen; // some variable says
    cli::Language language;
};

void PrintTo(const LocaleCase& row, std::ostream* os) {
    *os << row.label;
}

class LanguageOfLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LanguageOfLocaleTest, FollowsTheFirstVariableThatIsSet) {
    const LocaleCase& row = GetParam();
    cli::Language language = cli::Language::English;
    EXPECT_EQ(cli::LanguageOfLocale(row.lcAll, row.lcMessages, row.lang, language), row.chosen);
    if (row.chosen) EXPECT_EQ(language, row.language);
}

using cli::Language;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Variables, LanguageOfLocaleTest, ::testing::Values(
    LocaleCase{"NoneSet", nullptr, nullptr, nullptr, false, Language::English},
    LocaleCase{"AllEmpty", "", "", "", false, Language::English},
    LocaleCase{"LangJapanese", nullptr, nullptr, "ja_JP.UTF-8", true, Language::Japanese},
    LocaleCase{"LangBareJa", nullptr, nullptr, "ja", true, Language::Japanese},
    LocaleCase{"LangC", nullptr, nullptr, "C", true, Language::English},
    LocaleCase{"LangAmerican", nullptr, nullptr, "en_US.UTF-8", true, Language::English},
    LocaleCase{"MessagesOverLang", nullptr, "ja_JP.eucJP", "C", true, Language::Japanese},
    LocaleCase{"AllOverTheRest", "C.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", true, Language::English},
    LocaleCase{"EmptyAllIsUnset", "", nullptr, "ja_JP.UTF-8", true, Language::Japanese},
    LocaleCase{"JavaneseIsNotJapanese", nullptr, nullptr, "jv_ID", true, Language::English}),
    [](const ::testing::TestParamInfo<LocaleCase>& row) { return row.param.label; });
// clang-format on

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
    void TearDown() override { cli::UseLanguage(Language::English); }
};

// Under Japanese the engine's own fixed text, byte for byte; under English ours, with the same path.
TEST_P(EngineMessageTest, IsTheFixedTextInJapaneseAndOursInEnglish) {
    const EngineCase& row = GetParam();
    cli::UseLanguage(Language::English);
    EXPECT_EQ(cli::EngineMessage(*row.error), row.english);
    cli::UseLanguage(Language::Japanese);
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
