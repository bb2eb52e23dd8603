// SPDX-License-Identifier: Apache-2.0
// The output path and container kind taken from the path's extension, by the run's own rule:
// the name is never rewritten, and a path the rule does not accept is refused. What a path
// set up is read off the chain the first delivery builds from stand-in multiplexers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graph/OutputGraph.h"
#include "graph/StandInFilters.h"
#include "platform/win/WinError.h"
#include "support/common/TempDir.h"

namespace {

const HRESULT kTooLong = HRESULT_FROM_WIN32(206);

HRESULT FromCode(DWORD code) {
    return HRESULT_FROM_WIN32(static_cast<std::int32_t>(code));
}

// What the first delivery builds with the path set: the multiplexer, the name its file sink is
// given and the interleave, as the stand-ins saw them; nothing when the path was refused.
std::vector<std::string> ChainBuilt(OutputGraph& graph) {
    standin::Reset();
    EXPECT_EQ(graph.AddVideoSource(64, 32, 1, 25), S_OK);
    const std::vector<std::uint8_t> frame(10, 0x11);
    (void)graph.DeliverVideo(frame.data(), 10, true);
    std::vector<std::string> built;
    for (const std::string& event : standin::Events()) {
        if (event.ends_with(" created") || event.find(" SetFileName ") != std::string::npos ||
            event.find(" put_Interleaving ") != std::string::npos)
            built.push_back(event);
    }
    (void)graph.StopGraph();
    return built;
}

// The events of an AVI chain (interleave in milliseconds, the preroll the stand-in reports)
// and of a QuickTime one, for a path.
std::vector<std::string> AviChain(const std::string& path, int interleaveMs) {
    return {"AVI Mux created",
            "AVI Mux put_Interleaving " + std::to_string(interleaveMs * 10000) + " 1234567",
            "File Writer created", "File Writer SetFileName " + path};
}
std::vector<std::string> QuickTimeChain(const std::string& path) {
    return {"QT Mux created", "QT Mux SetFileName " + path};
}

struct PathCase {
    const char* name;
    std::string path;
    HRESULT status;
    std::string outputPath;  // the file sink's name as UTF-8, when the path is taken
    FileKind kind;           // the chain built: Avi or Mov; Other when the path is refused
};

const std::string kLongDir = std::string(250, 'd') + "/";  // 251 bytes

const PathCase kPathCases[] = {
    {"UpperCaseAvi", "out/clip.AVI", S_OK, "out/clip.AVI", FileKind::Avi},
    {"LowerCaseAvi", "out/clip.avi", S_OK, "out/clip.avi", FileKind::Avi},
    {"MixedCaseMov", "out/clip.Mov", S_OK, "out/clip.Mov", FileKind::Mov},
    {"NoExtensionRefused", "out/clip", E_INVALIDARG, "", FileKind::Other},
    {"OtherExtensionRefused", "out/clip.mp4", E_INVALIDARG, "", FileKind::Other},
    {"DotInDirectoryOnlyRefused", "d.x/clip", E_INVALIDARG, "", FileKind::Other},
    {"BackslashDirectoryWithDotRefused", "d.x\\clip", E_INVALIDARG, "", FileKind::Other},
    {"PercentKept", "100%d %s.avi", S_OK, "100%d %s.avi", FileKind::Avi},
    {"TrailingDotRefused", "clip.", E_INVALIDARG, "", FileKind::Other},
    {"Utf8Name", "\xC3\xA9t\xC3\xA9.mov", S_OK, "\xC3\xA9t\xC3\xA9.mov", FileKind::Mov},
    {"LongestThatFits", kLongDir + "abcd.avi", S_OK, kLongDir + "abcd.avi", FileKind::Avi},
    {"TooLongBeforeAnything", std::string(300, 'a') + ".avi", kTooLong, "", FileKind::Other},
    {"LongWithoutExtensionRefused", kLongDir + "abcdefg", E_INVALIDARG, "", FileKind::Other},
    {"LongWithOtherExtensionRefused", kLongDir + "abc.mp4", E_INVALIDARG, "", FileKind::Other},
    {"NotUtf8KeptByteForByte", "clip\xFF.avi", S_OK, "clip\xFF.avi", FileKind::Avi},
    // The folder is checked as soon as the path is set; nothing is made by the check.
    {"MissingFolder", "missing/clip.avi", FromCode(ERROR_FILE_NOT_FOUND), "", FileKind::Other},
    {"FolderPartIsAFile", "file/clip.mov", FromCode(ERROR_DIRECTORY), "", FileKind::Other},
    {"FolderInTheTargetsPlace", "taken.avi", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "",
     FileKind::Other},
    // A path that names a folder is refused as one, whatever its extension says.
    {"DotAfterAFolder", "taken.avi/.", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "",
     FileKind::Other},
    {"DotAfterAMovFolder", "bar.mov/.", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "",
     FileKind::Other},
    {"DotDotAfterAFolder", "taken.avi/..", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "",
     FileKind::Other},
    {"TrailingSlash", "taken.avi/", FromCode(ERROR_DIRECTORY_NOT_SUPPORTED), "", FileKind::Other},
    {"FifoInTheTargetsPlace", "fifo.avi", FromCode(ERROR_BAD_FILE_TYPE), "", FileKind::Other},
    {"NameTooLongForTheFileSystem", std::string(252, 'n') + ".avi",
     FromCode(ERROR_FILENAME_EXCED_RANGE), "", FileKind::Other},
};

// The folders and the file the paths above lead into.
const std::vector<std::string> kFolders = {"out", "d.x", kLongDir, "taken.avi", "bar.mov"};

class SetOutputFileTest : public ::testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override { standin::RegisterStandIns(); }
};

TEST_P(SetOutputFileTest, PathKindAndStatus) {
    const PathCase& c = GetParam();
    testsupport::ScopedWorkingDirectory cwd(kFolders);
    std::ofstream("file") << "a file, not a folder";
    ASSERT_EQ(mkfifo("fifo.avi", 0644), 0);
    OutputGraph graph;
    EXPECT_EQ(graph.SetOutputFile(c.path.c_str(), 250), c.status);
    const std::vector<std::string> built = ChainBuilt(graph);
    if (c.kind == FileKind::Avi)
        EXPECT_EQ(built, AviChain(c.outputPath, 250));
    else if (c.kind == FileKind::Mov)
        EXPECT_EQ(built, QuickTimeChain(c.outputPath));
    else
        EXPECT_TRUE(built.empty()) << "nothing is written under a refused path";
}

INSTANTIATE_TEST_SUITE_P(Paths, SetOutputFileTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SetOutputFileReplaceTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::RegisterStandIns(); }
};

TEST_F(SetOutputFileReplaceTest, LaterCallReplacesPathKindAndInterleave) {
    testsupport::ScopedWorkingDirectory cwd;
    {
        OutputGraph graph;
        ASSERT_EQ(graph.SetOutputFile("a.mov", 1000), S_OK);
        ASSERT_EQ(graph.SetOutputFile("b.avi", 500), S_OK);
        EXPECT_EQ(ChainBuilt(graph), AviChain("b.avi", 500));
    }
    {
        OutputGraph graph;
        ASSERT_EQ(graph.SetOutputFile("b.avi", 500), S_OK);
        ASSERT_EQ(graph.SetOutputFile("a.mov", 1000), S_OK);
        EXPECT_EQ(ChainBuilt(graph), QuickTimeChain("a.mov"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << "the check made something";
}

// A refused path leaves no old path behind to be written by mistake, whatever refused it.
TEST_F(SetOutputFileReplaceTest, RefusedPathTakesThePreviousOneWithIt) {
    testsupport::ScopedWorkingDirectory cwd;
    for (const std::string& refused :
         {std::string(400, 'x'), std::string("missing/b.avi"), std::string("b")}) {
        OutputGraph graph;
        ASSERT_EQ(graph.SetOutputFile("b.avi", 500), S_OK);
        EXPECT_NE(graph.SetOutputFile(refused.c_str(), 1000), S_OK) << refused;
        EXPECT_TRUE(ChainBuilt(graph).empty()) << refused;
    }
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << "the check made something";
}

}  // namespace
