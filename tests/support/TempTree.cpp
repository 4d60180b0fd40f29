// Test support, the portable part: file contents, error capture and the fixture's life cycle.
#include "tests/support/TempTree.h"

#include "FmxUtils/FmxUtils.h"

#include <cstdio>

namespace testsupport {

// The delimiter goes in unconditionally, so an a that already ends in one gets it doubled, and an
// empty b leaves it trailing.
rtl::Path Join(const rtl::Path& a, const rtl::Path& b) {
    return a + rtl::PathDelim + b;
}

void WriteFile(const rtl::Path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << "cannot create " << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Buffered bytes may reach the disk only here, so a full disk can show first as a failed
    // close.
    ASSERT_EQ(std::fclose(file), 0);
}

std::string ReadFile(const rtl::Path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<missing>";
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

std::string PatternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    // The seed must not be zero, since shifts and XORs would keep it zero and every byte alike.
    // Being fixed, it makes a shorter pattern a prefix of a longer one; the first byte is 0x63.
    std::uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

std::string ErrorOf(const std::function<void()>& call) {
    // The first matching handler wins, so a derived class must be caught before its base or the
    // prefix changes. Other exception types pass through to the caller.
    try {
        call();
    } catch (const FmxUtils::EFCantMove& e) {
        return "EFCantMove: " + e.Message();
    } catch (const rtl::EFOpenError& e) {
        return "EFOpenError: " + e.Message();
    } catch (const rtl::EFCreateError& e) {
        return "EFCreateError: " + e.Message();
    } catch (const rtl::ESourceChanged& e) {
        return "ESourceChanged: " + e.Source();
    } catch (const rtl::EStreamError& e) {
        return "EStreamError: " + e.Message();
    } catch (const rtl::EInOutError& e) {
        return "EInOutError: " + e.Message();
    } catch (const rtl::Exception& e) {
        return "Exception: " + e.Message();
    }
    return "none";
}

OtherFilesystemDirectory::OtherFilesystemDirectory(const rtl::Path& near)
    : path_(MakeDirectoryOnOtherFilesystem(near, why_)) {
    // The machine has the second filesystem: failing to use it is a fault, not a reason to skip.
    if (path_.empty() && why_.empty()) ADD_FAILURE() << "cannot make a directory on the other filesystem";
}

OtherFilesystemDirectory::~OtherFilesystemDirectory() {
    if (!path_.empty()) RemoveTree(path_);
}

void TempDirTest::SetUp() {
    root_ = MakeUniqueDirectory();
    ASSERT_FALSE(root_.empty());
}

void TempDirTest::TearDown() {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, when root_ may still be
    // empty.
    if (!root_.empty()) RemoveTree(root_);
}

void CrossFilesystemTest::SetUp() {
    TempDirTest::SetUp();
    // A failed ASSERT leaves only the base SetUp, so without this check the code would go on with
    // an empty Root().
    if (HasFatalFailure()) return;
    other_ = std::make_unique<OtherFilesystemDirectory>(Root());
    if (other_->Path().empty()) GTEST_SKIP() << other_->Why();
}

void CrossFilesystemTest::TearDown() {
    // Removes the second directory now, not when the fixture is destroyed; a null holder, left by
    // an early return in SetUp, is fine.
    other_.reset();
    TempDirTest::TearDown();
}

} // namespace testsupport
