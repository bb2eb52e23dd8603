// SPDX-License-Identifier: Apache-2.0
// The platform's services on Windows itself: names in UTF-16 and back, real file handles with
// 64-bit positions, the system's paths and words, which file a path names and whether it leads
// to a stream, the report's streams, and the output file's hidden stand-in until it takes the
// target's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ConsoleEvent.h"
#include "FileAttributes.h"
#include "PipeServer.h"
#include "platform/file/OutputFile.h"
#include "platform/file/PathIdentity.h"
#include "platform/file/SpilledRecords.h"
#include "platform/file/StopHold.h"
#include "platform/file/TextTarget.h"
#include "platform/win/FileApi.h"
#include "platform/win/FormatMessage.h"
#include "platform/win/HResult.h"
#include "platform/win/PathApi.h"
#include "platform/win/TextConversion.h"
#include "platform/win/Uuid.h"
#include "platform/win/WinError.h"
#include "platform/win/system/NameText.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, the current one while a test runs.
class InFreshFolder : public testing::Test {
  protected:
    // Most tests run inside a folder of their own that InFreshFolder makes current and removes
    // afterwards, so relative paths and entry counts refer to that folder alone. The first tests
    // check what the Win32 calls themselves must do. The later ones build on that to test
    // PathsNameOneFile, StreamAtPath, TextTarget, OutputFile, SpilledRecords and StopSignalHold.
    // Whenever output goes to a file, it waits in a hidden file beside the target until Commit. To
    // show that nothing is left over, tests compare the folder's names before and after a commit,
    // an abandon or a refused check.
    void SetUp() override {
        GUID id{};
        ASSERT_EQ(UuidCreate(&id), RPC_S_OK);
        previous_ = fs::current_path();
        // Only Data1 of a fresh GUID names the folder. create_directories leaves an existing
        // folder of that name in place.
        folder_ = fs::temp_directory_path() / ("vorlin-backend-" + std::to_string(id.Data1));
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    // The error_code overloads keep TearDown from throwing. The previous folder is restored first,
    // because the current folder cannot be removed.
    void TearDown() override {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(folder_, ignored);
    }

    // Lists only the test folder's own entries, as UTF-16, so non-ASCII names compare exactly.
    std::set<std::u16string> Names() const {
        std::set<std::u16string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().u16string());
        return names;
    }

    std::u16string Full(const std::u16string& name) const {
        return (folder_ / fs::path(name)).u16string();
    }

    fs::path previous_;
    fs::path folder_;
};

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fails the current test if NameFromWide reports a nonzero result.
std::string Utf8(const std::u16string& wide) {
    std::string bytes;
    EXPECT_EQ(sys::NameFromWide(wide, bytes), 0u);
    return bytes;
}

// ---- Names ----

TEST(Names, EveryUtf16NameSurvivesTheTripThroughBytes) {
    // Windows keeps names as any 16-bit units, unpaired surrogates included.
    const std::u16string names[] = {
        u"plain.avi",
        u"caf\u00e9 \u65e5\u672c.avi",
        u"\U0001F3A5 take.mov",
        std::u16string{0xD800, u'.', u'a'},
        std::u16string{u'a', 0xDC80},
        std::u16string{0xDFFF},
        std::u16string{u'x', 0xDBFF},
        std::u16string{0xDC80, 0xDCA0, 0xDCED},
        std::u16string{0xDCED, 0xDCA0, 0xDC80},
        std::u16string{0xDBFF, 0xDBFF, 0xDFFF},
    };
    // Distinct names must map to distinct bytes, or two files could be confused once their names
    // are in byte form.
    std::set<std::string> seen;
    for (const std::u16string& name : names) {
        std::string bytes;
        ASSERT_EQ(sys::NameFromWide(name, bytes), 0u);
        std::u16string back;
        ASSERT_EQ(sys::WideFromName(bytes, back), 0u);
        EXPECT_EQ(back, name);
        EXPECT_TRUE(seen.insert(bytes).second) << "two names gave the same bytes";
    }
}

// The system's strict UTF-8 conversion refuses a lone surrogate, so the round trip above cannot
// depend on it. The last error is cleared first so the expected code comes from this call.
TEST(Names, StrictConversionStillRefusesUnpairedSurrogates) {
    const char16_t lone[] = {u'a', 0xD800, 0};
    char bytes[16];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, bytes, sizeof bytes,
                                  nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST_F(InFreshFolder, FileNamesBeyondAsciiReachTheSystemWhole) {
    const std::u16string name = u"caf\u00e9 \u2615 \u65e5\u672c.bin";
    // The narrow call gets the name's UTF-8 bytes. Finding exactly that UTF-16 name in the folder
    // shows that no character was lost or replaced on the way.
    HANDLE file = CreateFileA(Utf8(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_EQ(Names(), std::set<std::u16string>{name});
    EXPECT_EQ(Contents(folder_ / fs::path(name)), "abc");
}

// ---- File handles ----

TEST_F(InFreshFolder, PositionsPastFourGiB) {
    HANDLE file = CreateFileA("far.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    LARGE_INTEGER far{};
    // 2^32 + 5 = 4294967301 has a high half of 1, so a position cut to 32 bits would land at byte
    // 5.
    far.QuadPart = (LONGLONG{1} << 32) + 5;
    ASSERT_TRUE(SetFilePointerEx(file, far, nullptr, FILE_BEGIN));
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(file, "xyz", 3, &moved, nullptr)) << GetLastError();
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    // The size ends three bytes past the far position, at 4294967304.
    EXPECT_EQ(size.QuadPart, far.QuadPart + 3);

    ASSERT_TRUE(SetFilePointerEx(file, far, nullptr, FILE_BEGIN));
    char back[8] = {};
    ASSERT_TRUE(ReadFile(file, back, sizeof back, &moved, nullptr));
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(std::string(back, 3), "xyz");
    ASSERT_TRUE(ReadFile(file, back, sizeof back, &moved, nullptr));
    EXPECT_EQ(moved, 0u) << "a read at the end succeeds with nothing";
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(InFreshFolder, OnlyFilesOpenAsFiles) {
    fs::create_directory("folder.avi");
    struct Refusal {
        const char* path;
        DWORD error;
    };
    for (const Refusal& refusal :
         {Refusal{"folder.avi", ERROR_DIRECTORY_NOT_SUPPORTED}, Refusal{"NUL", ERROR_NOT_SUPPORTED},
          Refusal{"missing.avi", ERROR_FILE_NOT_FOUND}}) {
        // The error is cleared so that a code left by an earlier call cannot pass for this one's.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateFileA(refusal.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE)
            << refusal.path;
        EXPECT_EQ(GetLastError(), refusal.error) << refusal.path;
    }
}

TEST_F(InFreshFolder, OneFileByAnyPathHasOneIdentity) {
    // The temporary stream writes and closes within this statement, so the file exists before it
    // is opened.
    std::ofstream("one.avi") << "x";
    fs::create_directory("sub");
    HANDLE a = CreateFileA("one.avi", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // The second path differs in case and goes through sub\..; access 0 asks only for information,
    // and FILE_SHARE_READ lets both handles stay open together.
    HANDLE b = CreateFileA("sub\\..\\ONE.AVI", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    ASSERT_TRUE(GetFileInformationByHandle(a, &first));
    ASSERT_TRUE(GetFileInformationByHandle(b, &second));
    // The volume serial and the 64-bit file index together identify one file, whatever path text
    // was used.
    EXPECT_EQ(first.dwVolumeSerialNumber, second.dwVolumeSerialNumber);
    EXPECT_EQ(first.nFileIndexHigh, second.nFileIndexHigh);
    EXPECT_EQ(first.nFileIndexLow, second.nFileIndexLow);
    CloseHandle(a);
    CloseHandle(b);
}

// ---- Paths and words ----

TEST_F(InFreshFolder, FullPathsAreTheSystems) {
    WCHAR full[MAX_PATH];
    LPWSTR part = nullptr;
    // Folder a does not exist. The path is worked out from its text against the current folder,
    // dropping a\..
    const DWORD length = GetFullPathNameW(u"a\\..\\b.avi", MAX_PATH, full, &part);
    const std::u16string expected = Full(u"b.avi");
    // On success the length leaves out the terminating null, and part points into full at the
    // final name.
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::u16string(full, length), expected);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::u16string(part), u"b.avi");
}

TEST(SystemWords, CausesReadInTheSystemsWords) {
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL,
                             ERROR_DIRECTORY_NOT_SUPPORTED}) {
        char text[512];
        const DWORD length =
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
        ASSERT_GT(length, 0u) << code;
        // The text must not end in a line break or a space.
        const char last = text[length - 1];
        EXPECT_TRUE(last != '\r' && last != '\n' && last != ' ') << code;
        // A status made from the code reads the same.
        char fromStatus[512];
        // HRESULT_FROM_WIN32 puts the code in the Win32 facility with the failure bit set. Looking
        // up that status must give the same words as the plain code.
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                       static_cast<DWORD>(HRESULT_FROM_WIN32(static_cast<std::int32_t>(code))), 0,
                       fromStatus, sizeof fromStatus, nullptr);
        EXPECT_EQ(std::string(fromStatus), std::string(text));
    }
}

TEST(SystemWords, ACodeWithTheProgramsOwnMeaningReadsInItsWords) {
    // Windows' own text for the code speaks of a file type blocked from being saved.
    char text[512];
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                             static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)), 0, text,
                             sizeof text, nullptr),
              0u);
    // A caller gets this text for the ERROR_BAD_FILE_TYPE status that OutputFile::CheckTarget
    // returns for NUL and pipes further on.
    EXPECT_EQ(std::string(text), "Not a regular file: a FIFO, device or socket is never replaced");
}

TEST(Guids, FreshOnesAreVersionFour) {
    GUID a{};
    GUID b{};
    ASSERT_EQ(UuidCreate(&a), RPC_S_OK);
    ASSERT_EQ(UuidCreate(&b), RPC_S_OK);
    // The top four bits of Data3 hold the version. Top bits 10 in Data4[0] mark the standard UUID
    // variant.
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
    EXPECT_NE(a, b);
}

// ---- Which file a path names, and where it leads ----

// One file with two names, a folder, and a plain file, in the current folder.
class PathsInFolder : public InFreshFolder {
  protected:
    void SetUp() override {
        InFreshFolder::SetUp();
        std::ofstream("one.avi") << "x";
        // second.avi becomes a second name of one.avi, so both share one file index.
        ASSERT_TRUE(windows_test::MakeHardLink(Full(u"second.avi"), Full(u"one.avi")));
        fs::create_directory("sub");
    }
};

struct SameCase {
    const char* name;
    const char* a;
    const char* b;
    bool same;
};

// GoogleTest uses this to print a case by its name in failure output.
void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.name;
}

// out.avi and new.avi are never created, so an answer is needed even for files that do not exist
// yet.
const SameCase kSameCases[] = {
    {"NameInOtherCase", "out.avi", "OUT.AVI", true},
    {"ThroughDotDot", "out.avi", "sub\\..\\Out.avi", true},
    {"EitherSeparator", "sub/new.avi", "SUB\\NEW.AVI", true},
    {"ExistingInOtherCase", "one.avi", "ONE.avi", true},
    {"HardLinkToOneFile", "one.avi", "second.avi", true},
    {"OtherFolder", "out.avi", "sub\\out.avi", false},
    {"OtherName", "out.avi", "out.mov", false},
    // Windows would open one.avi by "one.avi\.": as written it names a folder, no file.
    {"FileNamedAsAFolder", "one.avi\\.", "one.avi", false},
    {"FolderNamedAsAFolder", "sub\\.", "sub", false},
    {"Device", "NUL", "nul", false},
};

class PathsNameOneFileTest : public PathsInFolder, public testing::WithParamInterface<SameCase> {};

TEST_P(PathsNameOneFileTest, DecidedByTheFileSystem) {
    const SameCase& c = GetParam();
    // Checked in both orders, since the answer must not depend on which path comes first.
    EXPECT_EQ(PathsNameOneFile(c.a, c.b), c.same);
    EXPECT_EQ(PathsNameOneFile(c.b, c.a), c.same);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathsNameOneFileTest, testing::ValuesIn(kSameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathsInFolder, AFullPathAndARelativeOneNameOneFile) {
    std::string full;
    ASSERT_EQ(sys::NameFromWide(Full(u"New.avi"), full), 0u);
    // New.avi does not exist, yet a full path and a relative one in another case still name one
    // file.
    EXPECT_TRUE(PathsNameOneFile(full, "new.AVI"));
}

struct StreamCase {
    const char* name;
    const char* path;
    bool stream;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// No test creates a pipe of this name, yet both spellings of it must count as streams.
const StreamCase kStreamCases[] = {
    {"NulDevice", "NUL", true},
    {"NulInTheDeviceNamespace", "\\\\.\\NUL", true},
    {"Console", "CON", true},
    {"Pipe", "\\\\.\\pipe\\vorlin-backend-none", true},
    {"PipeWithForwardSlashes", "//./pipe/vorlin-backend-none", true},
    {"File", "one.avi", false},
    {"MissingFile", "missing.avi", false},
    {"Folder", "sub", false},
    {"FolderWithSeparator", "sub\\", false},
};

class StreamAtPathTest : public PathsInFolder, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamAtPathTest, FindsWhatThePathLeadsTo) {
    const StreamCase& c = GetParam();
    const PathStream::Kind expected = c.stream ? PathStream::Kind::Opened : PathStream::Kind::None;
    EXPECT_EQ(StreamAtPath(c.path).kind, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, StreamAtPathTest, testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A report's text: into a stream, or in place of a file ----

std::string FreshPipeName() {
    GUID id{};
    // Only Data1 is used, as for the folder name. The name has no pipe prefix; the missing-pipe
    // test adds that itself.
    UuidCreate(&id);
    return "vorlin-backend-" + std::to_string(id.Data1);
}

TEST_F(InFreshFolder, APipeGetsTheTextAndNothingIsMade) {
    windows_test::PipeServer server(FreshPipeName());
    ASSERT_TRUE(server.Created());
    // Check passes while the server's pipe exists. With no pipe, the next test gets
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(TextTarget::Check(server.Path()), S_OK);
    const std::string text = "{\"report\": true}\n";
    {
        // The target gets a scope of its own so that it is destroyed before the server's text is
        // read.
        TextTarget target(server.Path());
        EXPECT_TRUE(target.IsStream());
        ASSERT_EQ(target.Prepare(text), S_OK);
        ASSERT_EQ(target.Commit(), S_OK);
    }
    EXPECT_EQ(server.Received(), text);
    // A stream target gets the text directly, and no hidden file appears in the folder.
    EXPECT_TRUE(Names().empty());
}

TEST_F(InFreshFolder, AMissingPipeIsFoundByTheCheck) {
    const std::string path = "\\\\.\\pipe\\" + FreshPipeName();
    EXPECT_EQ(TextTarget::Check(path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(Names().empty());
}

TEST_F(InFreshFolder, NulTakesTheTextAndStaysADevice) {
    EXPECT_EQ(TextTarget::Check("NUL"), S_OK);
    TextTarget target("NUL");
    EXPECT_TRUE(target.IsStream());
    ASSERT_EQ(target.Prepare("text"), S_OK);
    ASSERT_EQ(target.Commit(), S_OK);
    EXPECT_TRUE(Names().empty());
}

TEST_F(InFreshFolder, AFileIsReplacedOnlyAtTheCommit) {
    std::ofstream("run.json") << "earlier";
    // A plain file is not a stream, so Prepare writes a hidden file and leaves the earlier content
    // in place.
    TextTarget target("run.json");
    EXPECT_FALSE(target.IsStream());
    ASSERT_EQ(target.Prepare("new"), S_OK);
    EXPECT_EQ(Names().size(), 2u) << "the text waits in its hidden file";
    EXPECT_EQ(Contents("run.json"), "earlier");
    ASSERT_EQ(target.Commit(), S_OK);
    EXPECT_EQ(Names(), std::set<std::u16string>{u"run.json"});
    EXPECT_EQ(Contents("run.json"), "new");
}

// ---- The output file ----

bool IsHiddenPart(const std::u16string& name) {
    // '.vorlin-' is 8 characters and '.part' is 5, leaving exactly 10 between them: 8 + 10 + 5 =
    // 23.
    return name.rfind(u".vorlin-", 0) == 0 && name.size() == 23 &&
           name.substr(name.size() - 5) == u".part";
}

TEST_F(InFreshFolder, OutputIsAHiddenFileUntilItTakesTheTargetsPlace) {
    OutputFile file("out.avi");
    ASSERT_EQ(file.Open(), S_OK);
    EXPECT_EQ(file.Holding(), TemporaryFile::Named) << "Windows has no files without a name";
    ASSERT_EQ(file.Append("new", 3), S_OK);
    const auto whileWriting = Names();
    ASSERT_EQ(whileWriting.size(), 1u);
    const std::u16string part = *whileWriting.begin();
    EXPECT_TRUE(IsHiddenPart(part));
    // The part file carries the hidden attribute while it is being written.
    EXPECT_NE(windows_test::AttributesOf(Full(part)) & windows_test::kHidden, 0u);

    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Names(), std::set<std::u16string>{u"out.avi"});
    EXPECT_EQ(Contents("out.avi"), "new");
    // With no earlier file at the target, the committed file is not hidden.
    EXPECT_EQ(windows_test::AttributesOf(Full(u"out.avi")) & windows_test::kHidden, 0u);
}

// Tables past what memory holds wait in a hidden file beside the output, which the system
// removes as it closes.
TEST_F(InFreshFolder, SpilledRecordsComeBackInOrderAndLeaveNothing) {
    {
        // A thousand appends are enough for exactly one hidden file to be in the folder while the
        // records are held.
        SpilledRecords<std::uint32_t> records("out.avi", 3);
        for (std::uint32_t n = 0; n < 1000; ++n)
            ASSERT_EQ(records.Append(n * 7), S_OK);
        std::vector<std::uint32_t> seen;
        // ForEach must return the records in append order. n * 7 makes each value distinct, at
        // most 6993.
        ASSERT_EQ(records.ForEach([&](std::uint32_t n) { seen.push_back(n); }), S_OK);
        ASSERT_EQ(seen.size(), 1000u);
        for (std::uint32_t n = 0; n < 1000; ++n)
            ASSERT_EQ(seen[n], n * 7);
        const auto whileHeld = Names();
        ASSERT_EQ(whileHeld.size(), 1u);
        EXPECT_NE(windows_test::AttributesOf(Full(*whileHeld.begin())) & windows_test::kHidden, 0u);
    }
    EXPECT_TRUE(Names().empty());
}

TEST_F(InFreshFolder, AnAbandonedOutputLeavesTheEarlierFile) {
    std::ofstream("out.avi") << "earlier";
    {
        OutputFile file("out.avi");
        ASSERT_EQ(file.Open(), S_OK);
        ASSERT_EQ(file.Append("new", 3), S_OK);
        // While writing, the earlier file and the hidden part sit side by side.
        EXPECT_EQ(Names().size(), 2u);
    }  // not committed
    // Destroyed without Commit, the output removes its hidden file and leaves out.avi as it was.
    EXPECT_EQ(Names(), std::set<std::u16string>{u"out.avi"});
    EXPECT_EQ(Contents("out.avi"), "earlier");
}

TEST_F(InFreshFolder, AReplacedFileHandsOnItsAttributes) {
    std::ofstream("out.avi") << "earlier";
    ASSERT_TRUE(windows_test::SetAttributes(Full(u"out.avi"), windows_test::kHidden));
    OutputFile file("out.avi");
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("new", 3), S_OK);
    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Contents("out.avi"), "new");
    // Commit carries the replaced file's hidden attribute over to the new content. In the
    // fresh-target test above, the file ends up visible.
    EXPECT_NE(windows_test::AttributesOf(Full(u"out.avi")) & windows_test::kHidden, 0u);
    EXPECT_EQ(Names(), std::set<std::u16string>{u"out.avi"});
}

TEST_F(InFreshFolder, AReplacedFileHandsOnItsAccessList) {
    std::ofstream("out.avi") << "earlier";
    // The system, the administrators and everyone else may only read; nothing inherited.
    const std::u16string list = u"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)";
    ASSERT_TRUE(windows_test::SetAccessList(Full(u"out.avi"), list));
    const std::u16string before = windows_test::AccessListOf(Full(u"out.avi"));
    // Where the system builds the list itself, reading it back gives something else, and the
    // comparison below would prove nothing.
    if (before != list)
        GTEST_SKIP() << "this system keeps no access list of a file (Wine makes one from the "
                        "file's mode)";
    OutputFile file("out.avi");
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("new", 3), S_OK);
    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Contents("out.avi"), "new");
    // The result is compared with what was read back, not with the text that was set, so the
    // system's own spelling of the list cannot fail the test.
    EXPECT_EQ(windows_test::AccessListOf(Full(u"out.avi")), before);
}

TEST_F(InFreshFolder, TargetsThatCannotTakeTheFileAreFoundFirstAndLeaveNothing) {
    std::ofstream("locked.avi") << "kept";
    ASSERT_TRUE(windows_test::SetAttributes(Full(u"locked.avi"), windows_test::kReadOnly));
    fs::create_directory("folder.avi");
    std::ofstream("plain") << "x";
    struct Refusal {
        const char* target;
        DWORD error;
    };
    // A snapshot of the folder, compared at the end to show that no check created or removed
    // anything.
    const auto before = Names();
    for (const Refusal& refusal :
         {Refusal{"locked.avi", ERROR_ACCESS_DENIED},
          Refusal{"folder.avi", ERROR_DIRECTORY_NOT_SUPPORTED},
          Refusal{"folder.avi\\", ERROR_DIRECTORY_NOT_SUPPORTED},
          Refusal{"plain\\.", ERROR_DIRECTORY_NOT_SUPPORTED},
          Refusal{"plain\\..", ERROR_DIRECTORY_NOT_SUPPORTED},
          Refusal{"plain\\out.avi", ERROR_DIRECTORY}, Refusal{"NUL", ERROR_BAD_FILE_TYPE},
          Refusal{"\\\\.\\pipe\\out.avi", ERROR_BAD_FILE_TYPE}}) {
        // Each Win32 code reaches the caller through HRESULT_FROM_WIN32. A read-only file is
        // access denied. A folder, or a file named as a folder by a trailing separator, '.' or
        // '..', is directory not supported. A name under a plain file gives ERROR_DIRECTORY, and a
        // device or pipe gives bad file type.
        EXPECT_EQ(OutputFile::CheckTarget(refusal.target),
                  HRESULT_FROM_WIN32(static_cast<std::int32_t>(refusal.error)))
            << refusal.target;
    }
    // A missing folder only has to fail; no exact code is expected.
    EXPECT_TRUE(FAILED(OutputFile::CheckTarget("nowhere\\out.avi")));
    EXPECT_EQ(OutputFile::CheckTarget("fine.avi"), S_OK);
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(Contents("locked.avi"), "kept");
    windows_test::SetAttributes(Full(u"locked.avi"), 0x80);  // normal again, to be removed
}

// ---- Console events while a run's files are committed ----

// Ctrl-C during a hold: the event waits for the hold's end and is then dropped, so the process
// goes on and the file the handler would have removed stays. (Without the hold the handler
// removes it and the process ends, which fails the whole run of these tests.) Needs a console:
// scripts/test-windows.sh runs these under a terminal of their own.
class ConsoleEvents : public InFreshFolder {
  protected:
    void SetUp() override {
        InFreshFolder::SetUp();
        // Skipped rather than failed when there is no console, because SendCtrlC would then return
        // false.
        if (!windows_test::HasConsole())
            GTEST_SKIP() << "no console to send Ctrl-C through";
    }

    // The hidden file of an output that is being written, registered for removal on an event.
    std::u16string HiddenFile() {
        const auto names = Names();
        // Empty unless the folder holds exactly one entry and that entry is a hidden part.
        return names.size() == 1 && IsHiddenPart(*names.begin()) ? *names.begin() : u"";
    }
};

TEST_F(ConsoleEvents, CtrlCDuringAHoldIsDropped) {
    OutputFile file("out.avi");
    ASSERT_EQ(file.Open(), S_OK);
    const std::u16string hidden = HiddenFile();
    ASSERT_FALSE(hidden.empty());
    {
        const StopSignalHold hold;
        ASSERT_TRUE(windows_test::SendCtrlC());
        // Gives the handler thread time to run. Had it removed the file, the name would be gone
        // here.
        windows_test::Pause(500);
        EXPECT_EQ(HiddenFile(), hidden);
    }
    windows_test::Pause(500);  // the event's handler returns now
    // Once the hold ends, the waiting handler returns without removing the file or ending the
    // process, so Commit still works.
    EXPECT_EQ(HiddenFile(), hidden);
    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Names(), std::set<std::u16string>{u"out.avi"});
}

// Last of all: once a hold kept to the exit has ended, every later event waits for the exit.
TEST_F(ConsoleEvents, CtrlCAfterAHoldKeptToTheExitIsHeldToo) {
    OutputFile file("out.avi");
    ASSERT_EQ(file.Open(), S_OK);
    const std::u16string hidden = HiddenFile();
    ASSERT_FALSE(hidden.empty());
    { const StopSignalHold hold(HoldEnd::KeepToExit); }
    ASSERT_TRUE(windows_test::SendCtrlC());
    windows_test::Pause(1000);
    // A second after the event the hidden file is still there, so the handler has not acted.
    EXPECT_EQ(HiddenFile(), hidden);
}

}  // namespace
