// What a terminal is shown of a name: the system's characters kept, controls escaped, lines cut whole.
#include "DisplayRows.h"

#include "cli/DisplayText.h"
#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace clitest {

// A row is named by its label in the test's name and messages, not dumped as bytes.
void PrintTo(const DisplayRow& row, std::ostream* out) {
    *out << row.label;
}

void PrintTo(const FitRow& row, std::ostream* out) {
    *out << row.label;
}

} // namespace clitest

namespace {

using clitest::DisplayRow;
using clitest::FitRow;

// Rows that hold in every text encoding the system may use: ASCII and the control characters.
std::vector<DisplayRow> DisplayRows() {
    std::vector<DisplayRow> rows{
        {"AsciiKept", "report 2024.txt", "report 2024.txt", 15},
        {"EscapeSequenceEscaped", "no\x1b[2Jwhere", "no\\x1B[2Jwhere", 14},
        {"NewlineAndTabEscaped", "a\nb\tc", "a\\nb\\tc", 7},
        {"DeleteAndBellEscaped", "\x7F\x07", "\\x7F\\x07", 8},
        {"CarriageReturnEscaped", "a\rb", "a\\x0Db", 6},
    };
    for (DisplayRow& row : clitest::EncodingDisplayRows()) {
        row.label = "Encoding" + row.label;
        rows.push_back(row);
    }
    return rows;
}

std::vector<FitRow> FitRows() {
    std::vector<FitRow> rows{
        {"ShortTextUnchanged", "abc", 3, "abc"},
        {"NoColumnsNoText", "abc", 0, ""},
    };
    for (FitRow& row : clitest::EncodingFitRows()) {
        row.label = "Encoding" + row.label;
        rows.push_back(row);
    }
    return rows;
}

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
    return info.param.label;
}

void SkipWhenNotCovered(const std::string& label) {
    const std::string why = clitest::EncodingNotCovered();
    if (label.rfind("Encoding", 0) == 0 && !why.empty()) GTEST_SKIP() << why;
}

class DisplayTextTest : public testing::TestWithParam<DisplayRow> {};

TEST_P(DisplayTextTest, ShowsTheNameAsATerminalMayDrawIt) {
    const DisplayRow& row = GetParam();
    SkipWhenNotCovered(row.label);
    if (IsSkipped()) return;
    const std::string shown = cli::DisplayText(row.name);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(cli::DisplayColumns(shown), row.columns);
    // Text that just fits its columns is never cut.
    EXPECT_EQ(cli::FitColumns(shown, row.columns), shown);
}

INSTANTIATE_TEST_SUITE_P(Rows, DisplayTextTest, testing::ValuesIn(DisplayRows()), RowName<DisplayRow>);

class FitColumnsTest : public testing::TestWithParam<FitRow> {};

TEST_P(FitColumnsTest, CutsBetweenTwoCharactersWithinTheWidth) {
    const FitRow& row = GetParam();
    SkipWhenNotCovered(row.label);
    if (IsSkipped()) return;
    const std::string fitted = cli::FitColumns(row.text, row.width);
    EXPECT_EQ(fitted, row.fitted);
    EXPECT_LE(cli::DisplayColumns(fitted), row.width);
}

INSTANTIATE_TEST_SUITE_P(Rows, FitColumnsTest, testing::ValuesIn(FitRows()), RowName<FitRow>);

struct AmountRow {
    std::uint64_t bytes;
    const char* shown;
};

// Each unit while it shows less than 1000 of it: no "1000.0 MiB" before the GiB.
TEST(ByteAmountTextTest, ShowsEachAmountInTheUnitThatHoldsItBelowAThousand) {
    constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    const AmountRow rows[] = {{0, "0 B"},
                              {999, "999 B"},
                              {1000, "1.0 KiB"},
                              {1536, "1.5 KiB"},
                              {999 * KiB + 972, "999.9 KiB"},
                              {1000 * KiB - 1, "1.0 MiB"},
                              {1000 * MiB, "0.98 GiB"},
                              {1500 * 1000 * 1000, "1.40 GiB"},
                              {1000 * GiB, "0.98 TiB"},
                              {5000 * 1024 * GiB, "5000.00 TiB"}};
    for (const AmountRow& row : rows) EXPECT_EQ(cli::ByteAmountText(row.bytes), row.shown) << row.bytes;
}

// The progress line as a whole never takes the last column, whatever the name's characters.
TEST(ProgressTextTest, NamesOfEveryRowFitANarrowTerminal) {
    const std::string why = clitest::EncodingNotCovered();
    for (const DisplayRow& row : DisplayRows()) {
        if (row.label.rfind("Encoding", 0) == 0 && !why.empty()) continue;
        for (int columns = 18; columns <= 30; ++columns) {
            const std::string line = cli::ProgressText(3, 0, row.name, columns);
            EXPECT_LE(cli::DisplayColumns(line), columns - 1) << row.label << " in " << columns;
            EXPECT_EQ(line.rfind("moved 3 entries: ", 0), 0u) << row.label;
        }
    }
}

} // namespace
