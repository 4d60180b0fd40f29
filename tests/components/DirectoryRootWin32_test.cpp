// The directory list's root in drive-letter and network-share form.
#include "components/DirectoryListModel.h"

#include <gtest/gtest.h>

namespace {

// The expected root keeps its trailing separator; it is empty when the directory has no root.
struct RootCase {
    const char* directory;
    const char* root;
};

class PathRootWin32Test : public testing::TestWithParam<RootCase> {};

TEST_P(PathRootWin32Test, IsTheDriveOrShareWithItsSeparator) {
    EXPECT_EQ(components::PathRoot(GetParam().directory), GetParam().root);
}

// A share named without a trailing separator gains one, while "C:\\" stays as it is. The drive
// letter keeps its case: "d:" does not become "D:".
INSTANTIATE_TEST_SUITE_P(Forms, PathRootWin32Test,
                         testing::Values(RootCase{"C:\\", "C:\\"}, RootCase{"C:\\DATA\\OLD", "C:\\"},
                                         RootCase{"d:\\\x95\x5c", "d:\\"}, // "表": its trail byte is a backslash
                                         RootCase{"\\\\server\\share", "\\\\server\\share\\"},
                                         RootCase{"\\\\server\\share\\dir", "\\\\server\\share\\"},
                                         RootCase{"relative", ""}));

} // namespace
