// SPDX-License-Identifier: Apache-2.0
// Path splitting, joining, case-blind comparison and full-path resolution.
#include "platform/win/PathApi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/win/TextConversion.h"
#include "platform/win/WinError.h"

namespace {

// One row of the split table: the path to split and the directory, name and extension `_splitpath`
// must give back. There is no drive field because every row expects the drive to come back empty.
struct SplitCase {
    const char* name;
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
};

class SplitPathTest : public testing::TestWithParam<SplitCase> {};

// Each output starts as "?" so a part the call never writes shows up as a failure rather than
// passing by chance. The parts are then joined with `_makepath`, which must rebuild the exact
// input, so splitting loses nothing.
TEST_P(SplitPathTest, SplitsAndJoinsBackToThePath) {
    const SplitCase& c = GetParam();
    char drive[_MAX_DRIVE] = "?";
    char dir[_MAX_DIR] = "?";
    char fname[_MAX_FNAME] = "?";
    char ext[_MAX_EXT] = "?";
    _splitpath(c.path, drive, dir, fname, ext);
    // The drive stays empty even for "c:\x\y.mov", where the "c:" stays at the front of the
    // directory part.
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(fname, c.fname);
    EXPECT_STREQ(ext, c.ext);

    char joined[_MAX_PATH] = "?";
    _makepath(joined, drive, dir, fname, ext);
    EXPECT_STREQ(joined, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathTest,
    testing::Values(SplitCase{"BareName", "clip.avi", "", "clip", ".avi"},
                    SplitCase{"AbsoluteUpperExt", "/a/b/clip.AVI", "/a/b/", "clip", ".AVI"},
                    SplitCase{"BackslashDirWithDot", "d.x\\clip", "d.x\\", "clip", ""},
                    SplitCase{"SlashDirWithDot", "d.x/clip", "d.x/", "clip", ""},
                    SplitCase{"TwoExtensions", "out/clip.mp4.avi", "out/", "clip.mp4", ".avi"},
                    SplitCase{"DotFile", "/home/.hidden", "/home/", "", ".hidden"},
                    SplitCase{"TrailingSeparator", "dir/", "dir/", "", ""},
                    SplitCase{"TrailingDot", "a.b.", "", "a.b", "."},
                    SplitCase{"DriveLetterIsNoDrive", "c:\\x\\y.mov", "c:\\x\\", "y", ".mov"},
                    SplitCase{"MixedSeparators", "a\\b/c\\d.e", "a\\b/c\\", "d", ".e"},
                    SplitCase{"Empty", "", "", "", ""}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The 300-character directory does not fit its output, so the call returns ERANGE. The directory,
// name and extension are then emptied rather than left holding a cut-off part.
TEST(SplitPath, AComponentTooLongEmptiesEveryPartInsteadOfCuttingIt) {
    const std::string path = std::string(300, 'd') + "/clip.avi";
    char drive[_MAX_DRIVE];
    char dir[_MAX_DIR];
    char fname[_MAX_FNAME];
    char ext[_MAX_EXT];
    EXPECT_EQ(_splitpath_s(path.c_str(), drive, sizeof drive, dir, sizeof dir, fname, sizeof fname,
                           ext, sizeof ext),
              ERANGE);
    EXPECT_STREQ(dir, "");
    EXPECT_STREQ(fname, "");
    EXPECT_STREQ(ext, "");
    // A null path is refused with EINVAL.
    EXPECT_EQ(_splitpath_s(nullptr, drive, sizeof drive, dir, sizeof dir, fname, sizeof fname, ext,
                           sizeof ext),
              EINVAL);
}

// A null output pointer skips that part. Only the extension is asked for here, and ".Mov" keeps
// its case.
TEST(SplitPath, NullOutputsAreSkipped) {
    char ext[_MAX_EXT] = "?";
    _splitpath("x/clip.Mov", nullptr, nullptr, nullptr, ext);
    EXPECT_STREQ(ext, ".Mov");
}

struct MakeCase {
    const char* name;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
    const char* expected;
};

class MakePathTest : public testing::TestWithParam<MakeCase> {};

// The output starts as "?" so a call that writes nothing is caught. In the rows, a directory
// without a trailing separator gains "/" and an extension without a dot gains ".". Null parts
// count as empty, a drive letter gains ":", and an old extension stays inside the name.
TEST_P(MakePathTest, Joins) {
    const MakeCase& c = GetParam();
    char path[_MAX_PATH] = "?";
    _makepath(path, c.drive, c.dir, c.fname, c.ext);
    EXPECT_STREQ(path, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, MakePathTest,
    testing::Values(
        MakeCase{"DirWithoutSeparatorGainsOne", "", "/a/b", "clip", ".avi", "/a/b/clip.avi"},
        MakeCase{"ExtWithoutDotGainsOne", "", "out/", "clip", "avi", "out/clip.avi"},
        MakeCase{"BackslashDirKept", "", "d.x\\", "clip", ".avi", "d.x\\clip.avi"},
        MakeCase{"NullParts", nullptr, nullptr, "clip", nullptr, "clip"},
        MakeCase{"DriveLetter", "c", "", "x", "", "c:x"},
        MakeCase{"OldExtensionStaysInName", "", "", "clip.mp4", ".avi", "clip.mp4.avi"}),
    [](const testing::TestParamInfo<MakeCase>& info) { return std::string(info.param.name); });

// Worked sizes: 250 directory characters, plus the added "/", plus 9 of name and 4 of extension
// make 264. That is over the 259 that fit with the terminator, so `_makepath_s` returns ERANGE and
// leaves "". Further down, 255 'f' plus ".avi" is exactly 259 and returns 0.
TEST(MakePath, AResultThatDoesNotFitIsEmptyNotCut) {
    const std::string dir(250, 'd');
    char path[_MAX_PATH] = "?";
    EXPECT_EQ(_makepath_s(path, sizeof path, "", dir.c_str(), "clip_name", ".avi"), ERANGE);
    EXPECT_STREQ(path, "");
    // The unchecked form follows the same rule: it returns no code but still leaves an empty
    // string rather than a truncated path.
    _makepath(path, "", dir.c_str(), "clip_name", ".avi");
    EXPECT_STREQ(path, "");
    // Exactly 259 characters still fit with the terminator.
    const std::string fits(259 - 4, 'f');
    EXPECT_EQ(_makepath_s(path, sizeof path, "", "", fits.c_str(), ".avi"), 0);
    EXPECT_EQ(std::string(path), fits + ".avi");
}

struct CompareCase {
    const char* name;
    const char* a;
    const char* b;
    int sign;
};

class StricmpTest : public testing::TestWithParam<CompareCase> {};

// Only the sign of the result is checked. (result > 0) - (result < 0) maps any positive value to
// 1, any negative value to -1 and zero to 0.
TEST_P(StricmpTest, ComparesWithoutCase) {
    const CompareCase& c = GetParam();
    const int result = _stricmp(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
}

// "_" against "z" gives -1, which is what folding letters to lower case yields: '_' (0x5F) is
// below 'z' (0x7A) but above 'Z' (0x5A). Bytes outside ASCII are compared unfolded, so the first
// differing byte, 0x84 against 0xa4, decides with -1. A prefix sorts before the longer string.
INSTANTIATE_TEST_SUITE_P(
    Pairs, StricmpTest,
    testing::Values(CompareCase{"SameLetters", ".MOV", ".mov", 0},
                    CompareCase{"MixedCase", ".aVi", ".AvI", 0}, CompareCase{"Less", "a", "B", -1},
                    CompareCase{"Greater", "b", "A", 1}, CompareCase{"Longer", "abc", "ab", 1},
                    CompareCase{"Shorter", ".av", ".avi", -1}, CompareCase{"BothEmpty", "", "", 0},
                    CompareCase{"NonAsciiNotFolded", "\xc3\x84", "\xc3\xa4", -1},
                    CompareCase{"UnderscoreAfterLetters", "_", "z", -1}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

// Converts with CP_ACP and length -1, so n counts the terminator, and resizing to n - 1 drops it.
// Reserving narrow.size() + 1 units suffices because no input byte yields more than one UTF-16
// unit. On failure n is 0 and the result is empty.
std::u16string Wide(const std::string& narrow) {
    std::u16string out(narrow.size() + 1, u'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, out.data(),
                                      static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    return out;
}

// Returns "" when getcwd fails, for example when the directory does not fit the 4096 bytes. The
// relative cases then fail on a mismatch.
std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    return getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : "";
}

struct FullPathCase {
    const char* name;
    const char* path;
    bool relative;  // expected is appended to the current directory
    const char* expected;
};

class FullPathTest : public testing::TestWithParam<FullPathCase> {};

// For relative rows the expected text begins with "/" and is appended to the working directory. A
// root directory "/" is replaced by "" so the result is "/clip.avi", not "//clip.avi". The
// returned length excludes the terminator, which must sit at buffer[length].
TEST_P(FullPathTest, ResolvesAgainstTheCurrentDirectory) {
    const FullPathCase& c = GetParam();
    const std::string cwd = CurrentDirectory();
    const std::string expected =
        c.relative ? (cwd == "/" ? "" : cwd) + c.expected : std::string(c.expected);
    WCHAR buffer[1024];
    const std::u16string input = Wide(c.path);
    const DWORD length = GetFullPathNameW(input.c_str(), 1024, buffer, nullptr);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::u16string(buffer, length), Wide(expected));
    EXPECT_EQ(buffer[length], u'\0');
}

// A backslash is an ordinary character here, so "d.x\clip" is one relative name. ".." at the root
// stays at the root, runs of separators collapse to one, a trailing separator is kept, and bytes
// above ASCII pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Paths, FullPathTest,
    testing::Values(FullPathCase{"DotAndDotDot", "/a/b/../c/./d.avi", false, "/a/c/d.avi"},
                    FullPathCase{"DotDotAtRootStays", "/../../x", false, "/x"},
                    FullPathCase{"RepeatedSeparators", "//a///b", false, "/a/b"},
                    FullPathCase{"TrailingSeparatorKept", "/a/b/", false, "/a/b/"},
                    FullPathCase{"Root", "/", false, "/"},
                    FullPathCase{"TrailingDotDot", "/a/b/..", false, "/a"},
                    FullPathCase{"RelativeName", "clip.avi", true, "/clip.avi"},
                    FullPathCase{"RelativeWithDots", "./x/../y.mov", true, "/y.mov"},
                    FullPathCase{"BackslashIsACharacter", "d.x\\clip", true, "/d.x\\clip"},
                    FullPathCase{"NonAscii", "/t\xc3\xa4st/\xe2\x82\xac.avi", false,
                                 "/t\xc3\xa4st/\xe2\x82\xac.avi"}),
    [](const testing::TestParamInfo<FullPathCase>& info) { return std::string(info.param.name); });

// With a 12-unit buffer, the 12-character path plus its terminator needs 13 units. The call
// returns 13 and writes nothing, so buffer[0] stays '?', and a null zero-size buffer is the plain
// size query. With 13 units the call succeeds and returns 12, without the terminator, and filePart
// points at "def.avi". A path ending in a separator has no file part, so filePart becomes null.
TEST(FullPath, ReportsTheSizeNeededWhenTheBufferIsShort) {
    const std::u16string path = u"/abc/def.avi";  // 12 characters
    WCHAR buffer[16];
    buffer[0] = u'?';
    EXPECT_EQ(GetFullPathNameW(path.c_str(), 12, buffer, nullptr), 13u);
    EXPECT_EQ(buffer[0], u'?');
    EXPECT_EQ(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), 13u);
    LPWSTR filePart = nullptr;
    EXPECT_EQ(GetFullPathNameW(path.c_str(), 13, buffer, &filePart), 12u);
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::u16string(filePart), u"def.avi");
    EXPECT_EQ(GetFullPathNameW(u"/abc/", 16, buffer, &filePart), 5u);
    EXPECT_EQ(filePart, nullptr);
}

// An empty name has nothing to resolve: the call returns 0 with ERROR_INVALID_NAME. Clearing the
// last error first shows that the code comes from this call.
TEST(FullPath, AnEmptyNameFails) {
    WCHAR buffer[16];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetFullPathNameW(u"", 16, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

}  // namespace
