// The directory list's root and the caseless name order where names are UTF-8 bytes.
#include "components/DirectoryListModel.h"
#include "components/NameOrder.h"

#include <gtest/gtest.h>

namespace {

TEST(PathRootPosixTest, EveryAbsolutePathStartsAtTheSlash) {
    EXPECT_EQ(components::PathRoot("/"), "/");
    EXPECT_EQ(components::PathRoot("/home/user"), "/");
    EXPECT_EQ(components::PathRoot("relative"), "");
}

TEST(NameOrderPosixTest, KeysFoldCaseBeyondAsciiAndKeepInvalidBytesApart) {
    using components::NameSortKey;
    EXPECT_EQ(NameSortKey("ABC.TXT"), "abc.txt");
    EXPECT_EQ(NameSortKey("Äpfel"), NameSortKey("äpfel"));
    EXPECT_EQ(NameSortKey("ΣΟΦΙΑ"), NameSortKey("σοφια"));
    EXPECT_EQ(NameSortKey("ＡＢＣ"), NameSortKey("ａｂｃ"));
    // A byte that starts no UTF-8 character reads as the replacement character, never as a letter.
    EXPECT_EQ(NameSortKey("caf\xe9"), "caf\xef\xbf\xbd");
    EXPECT_EQ(NameSortKey("\xc3"), "\xef\xbf\xbd");
    EXPECT_EQ(NameSortKey("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
    // Japanese has no case: its key is its own bytes.
    EXPECT_EQ(NameSortKey("ファイル"), "ファイル");
    EXPECT_EQ(components::LowerCaseText("Server:/Export Ä"), "server:/export ä");
}

TEST(NameOrderPosixTest, SortIsCaselessAndTotal) {
    std::vector<rtl::Path> names = {"b", "É", "a", "B", "A", "e", "\xff", "_"};
    components::SortNames(names);
    EXPECT_EQ(names, (std::vector<rtl::Path>{"_", "A", "a", "B", "b", "e", "É", "\xff"}));
    // Names that differ only in case are one directory here only when their bytes are equal.
    EXPECT_TRUE(components::SameDirectoryText("/srv/Data", "/srv/Data"));
    EXPECT_FALSE(components::SameDirectoryText("/srv/Data", "/srv/data"));
}

} // namespace
