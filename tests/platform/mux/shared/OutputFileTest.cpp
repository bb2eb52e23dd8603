/*
 * Tests OutputFile, which writes through a second entry in the target's directory and replaces the
 * target only when Commit succeeds. Each test gets a fresh directory from mkdtemp in SetUp, which
 * TearDown deletes with everything in it. Entries lists that directory so a test can check that no
 * temporary is left behind. The calls run in order: construct with the target path and an optional
 * buffer size, Open, Append or Write, then Commit. Destroying the object without Commit keeps the
 * earlier file, and a failure from Open is returned again by later calls.
 */
#include "platform/mux/OutputFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class OutputFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place, so the pattern must be a writable array, and dir_
        // copies the filled-in name.
        char pattern[] = "/tmp/vorlin-outputfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Quoting the path keeps it one shell word for rm -rf, which removes the directory and
    // whatever a test left in it.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // readdir returns names in no set order, so tests compare only counts or one-element lists.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
        return names;
    }
    // A missing file leaves the stream failed, so this returns an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void WriteText(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string dir_;
};

TEST_F(OutputFileTest, NothingExistsBeforeOpen) {
    OutputFile file(dir_ + "/out.avi");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(OutputFileTest, AppendsPatchesAndCommitsOverTheTarget) {
    const std::string target = dir_ + "/out.avi";
    // An earlier target shows that the content stays unchanged until Commit.
    WriteText(target, "earlier file");
    // A small buffer makes the patches land both inside and behind it.
    OutputFile file(target, 4096);
    ASSERT_EQ(file.Open(), S_OK);
    std::string expected;
    // The pieces add up to 28,890 bytes: ten of 7 bytes, ninety of 8, nine hundred of 9 and two
    // thousand of 10. That crosses the 4096-byte buffer many times.
    for (int i = 0; i < 3000; ++i) {
        std::string piece = "chunk" + std::to_string(i) + ";";
        ASSERT_EQ(file.Append(piece.data(), piece.size()), S_OK);
        expected += piece;
    }
    std::string big(100000, 'x');
    ASSERT_EQ(file.Append(big.data(), big.size()), S_OK);
    expected += big;
    ASSERT_EQ(file.Write(0, "HEAD", 4), S_OK);  // long flushed: goes to the file
    expected.replace(0, 4, "HEAD");
    // The last two bytes are at offset 128,888, inside the final 100,000-byte append.
    ASSERT_EQ(file.Write(expected.size() - 2, "ZZ", 2), S_OK);
    expected.replace(expected.size() - 2, 2, "ZZ");
    // Size is the 128,890 appended bytes, and the patches leave it unchanged.
    EXPECT_EQ(file.Size(), expected.size());
    EXPECT_EQ(Read(target), "earlier file");  // untouched until commit
    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Read(target), expected);
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.avi"});
}

TEST_F(OutputFileTest, AbandonKeepsTheEarlierFileAndLeavesNoTemporary) {
    const std::string target = dir_ + "/out.mov";
    WriteText(target, "earlier file");
    {
        OutputFile file(target);
        ASSERT_EQ(file.Open(), S_OK);
        ASSERT_EQ(file.Append("new", 3), S_OK);
        // Open has already made the second entry, next to the earlier target.
        EXPECT_EQ(Entries().size(), 2u);
    }  // destroyed without commit
    EXPECT_EQ(Read(target), "earlier file");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.mov"});
}

TEST_F(OutputFileTest, MissingDirectoryFailsAndTheFailureSticks) {
    OutputFile file(dir_ + "/no/such/dir/out.avi");
    HRESULT hr = file.Open();
    EXPECT_TRUE(FAILED(hr));
    // A failed Open makes Append and Commit return the same HRESULT.
    EXPECT_EQ(file.Append("x", 1), hr);
    EXPECT_EQ(file.Commit(), hr);
}

TEST_F(OutputFileTest, RenameFailureIsReportedAndCleansUp) {
    const std::string target = dir_ + "/taken";
    // The target is a directory holding a subdirectory, so renaming a file over it fails.
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((target + "/inside").c_str(), 0755),
              0);  // a non-empty directory cannot be replaced
    OutputFile file(target);
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("data", 4), S_OK);
    EXPECT_TRUE(FAILED(file.Commit()));
    // After the failed Commit, only the directory remains and the temporary is gone.
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
}

}  // namespace
