// The rows of the display tests that depend on the system's text encoding, one file per platform.
#pragma once

#include <string>
#include <vector>

namespace clitest {

/// A name and what a terminal is shown for it, with the columns that takes.
struct DisplayRow {
    std::string label;
    std::string name;
    std::string shown;
    int columns;
};

/// Displayed text cut to a width, and what is left.
struct FitRow {
    std::string label;
    std::string text;
    int width;
    std::string fitted;
};

/// Empty when the rows below hold on this system; otherwise why they cannot (its encoding is another).
std::string EncodingNotCovered();

/// Names in the system's text encoding: multi-byte characters, bytes that form none, controls among them.
std::vector<DisplayRow> EncodingDisplayRows();

/// Cuts that must fall between two characters of the system's text encoding.
std::vector<FitRow> EncodingFitRows();

} // namespace clitest
