// SPDX-License-Identifier: Apache-2.0
// The output path and container kind taken from the path's extension, by the run's own rule:
// the name is never rewritten, and a path the rule does not accept is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "graph/OutputGraph.h"
#include "platform/win/TextConversion.h"
#include "platform/win/WinError.h"
#include "support/common/TempDir.h"

namespace {

const HRESULT kTooLong = HRESULT_FROM_WIN32(206);

HRESULT FromCode(DWORD code) {
    return HRESULT_FROM_WIN32(static_cast<std::int32_t>(code));
}

std::string Narrow(const WCHAR* text) {
    if (!text)
        return "(none)";
    std::string out(1024, '\0');
    const int written = WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(),
                                            static_cast<int>(out.size()), nullptr, nullptr);
    if (written <= 0)
        return "(unconvertible)";
    out.resize(static_cast<std::size_t>(written) - 1);
    return out;
}

struct PathCase {
    const char* name;
    std::string path;
    HRESULT status;
    std::string outputPath;  // UTF-8 form of the stored UTF-16 path; "(none)" when unset
    FileKind kind;
};

const std::string kLongDir = std::string(250, 'd') + "/";  // 251 bytes

const PathCase kPathCases[] = {
    {"UpperCaseAvi", "out/clip.AVI", S_OK, "out/clip.AVI", FileKind::Avi},
    {"LowerCaseAvi", "out/clip.avi", S_OK, "out/clip.avi", FileKind::Avi},
    {"MixedCaseMov", "out/clip.Mov", S_OK, "out/clip.Mov", FileKind::Mov},
    {"NoExtensionRefused", "out/clip", E_INVALIDARG, "(none)", FileKind::Other},
    {"OtherExtensionRefused", "out/clip.mp4", E_INVALIDARG, "(none)", FileKind::Other},
    {"DotInDirectoryOnlyRefused", "d.x/clip", E_INVALIDARG, "(none)", FileKind::Other},
    {"BackslashDirectoryWithDotRefused", "d.x\\clip", E_INVALIDARG, "(none)", FileKind::Other},
    {"PercentKept", "100%d %s.avi", S_OK, "100%d %s.avi", FileKind::Avi},
    {"TrailingDotRefused", "clip.", E_INVALIDARG, "(none)", FileKind::Other},
    {"Utf8Name", "\xC3\xA9t\xC3\xA9.mov", S_OK, "\xC3\xA9t\xC3\xA9.mov", FileKind::Mov},
    {"LongestThatFits", kLongDir + "abcd.avi", S_OK, kLongDir + "abcd.avi", FileKind::Avi},
    {"TooLongBeforeAnything", std::string(300, 'a') + ".avi", kTooLong, "(none)", FileKind::Other},
    {"LongWithoutExtensionRefused", kLongDir + "abcdefg", E_INVALIDARG, "(none)", FileKind::Other},
    {"LongWithOtherExtensionRefused", kLongDir + "abc.mp4", E_INVALIDARG, "(none)",
     FileKind::Other},
    {"NotUtf8KeptByteForByte", "clip\xFF.avi", S_OK, "clip\xFF.avi", FileKind::Avi},
    // The folder is checked as soon as the path is set; nothing is made by the check.
    {"MissingFolder", "missing/clip.avi", FromCode(ERROR_FILE_NOT_FOUND), "(none)", FileKind::Avi},
    {"FolderPartIsAFile", "file/clip.mov", FromCode(ERROR_DIRECTORY), "(none)", FileKind::Mov},
    {"FolderInTheTargetsPlace", "taken.avi", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "(none)",
     FileKind::Avi},
    // A path that names a folder is refused as one, whatever its extension says.
    {"DotAfterAFolder", "taken.avi/.", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "(none)",
     FileKind::Avi},
    {"DotAfterAMovFolder", "bar.mov/.", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "(none)",
     FileKind::Mov},
    {"DotDotAfterAFolder", "taken.avi/..", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "(none)",
     FileKind::Other},
    {"TrailingSlash", "taken.avi/", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "(none)",
     FileKind::Other},
    {"FifoInTheTargetsPlace", "fifo.avi", FromCode(ERROR_BAD_FILE_TYPE), "(none)", FileKind::Avi},
    {"NameTooLongForTheFileSystem", std::string(252, 'n') + ".avi",
     FromCode(ERROR_FILENAME_EXCED_RANGE), "(none)", FileKind::Avi},
};

// The folders and the file the paths above lead into.
const std::vector<std::string> kFolders = {"out", "d.x", kLongDir, "taken.avi", "bar.mov"};

class SetOutputFileTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SetOutputFileTest, PathKindAndStatus) {
    const PathCase& c = GetParam();
    testsupport::ScopedWorkingDirectory cwd(kFolders);
    std::ofstream("file") << "a file, not a folder";
    ASSERT_EQ(mkfifo("fifo.avi", 0644), 0);
    OutputGraph graph;
    EXPECT_EQ(graph.SetOutputFile(c.path.c_str(), 250), c.status);
    EXPECT_EQ(graph.GetContainerKind(), c.kind);
    if (c.status == S_OK) {
        EXPECT_EQ(Narrow(graph.GetOutputPath()), c.outputPath);
        EXPECT_EQ(graph.GetInterleaveMs(), 250);
    } else {
        if (c.outputPath == "(none)") {
            EXPECT_EQ(graph.GetOutputPath(), nullptr);
        }
        EXPECT_EQ(graph.GetInterleaveMs(), 1000) << "the interleave changes only on success";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SetOutputFileTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetOutputFileReplaceTest, LaterCallReplacesPathAndKind) {
    testsupport::ScopedWorkingDirectory cwd;
    OutputGraph graph;
    ASSERT_EQ(graph.SetOutputFile("a.mov", 1000), S_OK);
    ASSERT_EQ(graph.GetContainerKind(), FileKind::Mov);
    ASSERT_EQ(graph.SetOutputFile("b.avi", 500), S_OK);
    EXPECT_EQ(graph.GetContainerKind(), FileKind::Avi);
    EXPECT_EQ(Narrow(graph.GetOutputPath()), "b.avi");
    EXPECT_EQ(graph.GetInterleaveMs(), 500);
    // A refused path leaves no old path behind to be written by mistake.
    EXPECT_EQ(graph.SetOutputFile(std::string(400, 'x').c_str(), 1000), kTooLong);
    EXPECT_EQ(graph.GetOutputPath(), nullptr);
    // So does a path whose folder cannot take the file.
    ASSERT_EQ(graph.SetOutputFile("b.avi", 500), S_OK);
    EXPECT_EQ(graph.SetOutputFile("missing/b.avi", 1000), FromCode(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(graph.GetOutputPath(), nullptr);
    // And so does a path the extension rule does not accept.
    ASSERT_EQ(graph.SetOutputFile("b.avi", 500), S_OK);
    EXPECT_EQ(graph.SetOutputFile("b", 1000), E_INVALIDARG);
    EXPECT_EQ(graph.GetOutputPath(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << "the check made something";
}

}  // namespace
