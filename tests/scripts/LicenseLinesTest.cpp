// SPDX-License-Identifier: Apache-2.0
// scripts/license-lines.sh on a scratch git repository: which files it finds without their
// licence line, what it says about them, and where --add puts the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/common/Process.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The exact licence lines, newline included. Cases with the line use the // form for C++ sources,
// headers and .rc files, and the # form for CMake, shell, Python and completion files.
constexpr const char* kCppLine = "// SPDX-License-Identifier: Apache-2.0\n";
constexpr const char* kHashLine = "# SPDX-License-Identifier: Apache-2.0\n";

// executable adds the owner execute bit after the file is written. The test later checks that
// --add keeps every file's permissions.
struct ScratchFile {
    const char* path;
    std::string text;
    // After --add: the text it must hold, or nullptr when --add must leave it to a person.
    const char* afterAdd;
    bool executable = false;
};

// lacking holds paths exactly as the script must print them. An empty list means the check must
// pass and --add is not run.
struct LicenseCase {
    const char* name;
    std::vector<ScratchFile> files;
    std::vector<std::string> lacking;  // the files the check must name
};

void PrintTo(const LicenseCase& c, std::ostream* os) {
    *os << c.name;
}

// Reads the whole file in binary mode, so the comparison sees the exact bytes.
std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string With(const char* line, const std::string& rest) {
    return line + rest;
}

const std::string kShebang = "#!/usr/bin/env bash\n";
// The explicit length keeps the bytes after the embedded NUL, where a plain C-string constructor
// would stop. The file starts with "#!" but is not text, and its case expects the check to pass
// it.
const std::string kBinaryShebang = std::string("#!\0\x01\x02 not text", 15);

// A file lacking its line carries the exact text --add must produce, or nullptr when a line is
// there but in the wrong place or form. Files with a shebang get the line right after it; others
// get it as their first line, above any existing comment. .bat and .cmd files use the @REM form.
const LicenseCase kLicenseCases[] = {
    {.name = "EveryKindWithItsLine",
     .files = {{"src/a.cpp", With(kCppLine, "int a;\n"), nullptr},
               {"src/a.h", With(kCppLine, "#pragma once\n"), nullptr},
               {"CMakeLists.txt", With(kHashLine, "project(x)\n"), nullptr},
               {"cmake/Util.cmake", With(kHashLine, "set(x 1)\n"), nullptr},
               {"tools/gen.py", "#!/usr/bin/env python3\n" + With(kHashLine, "pass\n"), nullptr},
               {"scripts/go.sh", kShebang + With(kHashLine, "true\n"), nullptr, true},
               {".ci/run", kShebang + With(kHashLine, "true\n"), nullptr, true},
               {"packaging/x.bash-completion", With(kHashLine, "complete -F _x x\n"), nullptr},
               {"win/version.rc", With(kCppLine, "1 VERSIONINFO\n"), nullptr},
               {"win/build.bat", "@REM SPDX-License-Identifier: Apache-2.0\n@echo off\n", nullptr}},
     .lacking = {}},
    {.name = "FilesThatNeedNoLine",
     .files = {{"README.md", "# Title\n", nullptr},
               {"docs/x.1", ".TH X 1\n", nullptr},
               {"fuzz/corpus/x/seed", kBinaryShebang, nullptr},
               {"data.json", "{}\n", nullptr}},
     .lacking = {}},
    {.name = "SourcesWithout",
     .files = {{"src/b.cpp", "#include <b>\n",
                "// SPDX-License-Identifier: Apache-2.0\n"
                "#include <b>\n"},
               {"src/empty.h", "", "// SPDX-License-Identifier: Apache-2.0\n"},
               {"src/ok.h", With(kCppLine, "#pragma once\n"), nullptr}},
     .lacking = {"src/b.cpp", "src/empty.h"}},
    {.name = "WindowsFilesWithout",
     .files = {{"win/version.rc", "1 VERSIONINFO\n",
                "// SPDX-License-Identifier: Apache-2.0\n1 VERSIONINFO\n"},
               {"win/build.cmd", "@echo off\n",
                "@REM SPDX-License-Identifier: Apache-2.0\n@echo off\n"}},
     .lacking = {"win/version.rc", "win/build.cmd"}},
    {.name = "CMakeWithout",
     .files = {{"CMakeLists.txt", "project(x)\n",
                "# SPDX-License-Identifier: Apache-2.0\nproject(x)\n"},
               {"cmake/Util.cmake", "# Why.\nset(x 1)\n",
                "# SPDX-License-Identifier: Apache-2.0\n# Why.\nset(x 1)\n"}},
     .lacking = {"CMakeLists.txt", "cmake/Util.cmake"}},
    {.name = "ScriptsGetItAfterTheShebang",
     .files = {{"scripts/go.sh", kShebang + "true\n",
                "#!/usr/bin/env bash\n# SPDX-License-Identifier: Apache-2.0\ntrue\n", true},
               {".ci/run", kShebang + "set -e\n",
                "#!/usr/bin/env bash\n# SPDX-License-Identifier: Apache-2.0\nset -e\n", true},
               {"tools/gen.py", "#!/usr/bin/env python3\nprint()\n",
                "#!/usr/bin/env python3\n# SPDX-License-Identifier: Apache-2.0\nprint()\n"},
               {"packaging/x.bash-completion", "complete -F _x x\n",
                "# SPDX-License-Identifier: Apache-2.0\ncomplete -F _x x\n"}},
     .lacking = {"scripts/go.sh", ".ci/run", "tools/gen.py", "packaging/x.bash-completion"}},
    {.name = "LineInTheWrongPlaceOrForm",
     // Below a comment, or written as another language writes comments: a person decides.
     .files = {{"src/late.cpp", "// What late is.\n" + With(kCppLine, ""), nullptr},
               {"src/hash.h", With(kHashLine, "#pragma once\n"), nullptr},
               {"scripts/late.sh", kShebang + "# What late does.\n" + kHashLine, nullptr}},
     .lacking = {"src/late.cpp", "src/hash.h", "scripts/late.sh"}},
};

class LicenseLinesTest : public ::testing::TestWithParam<LicenseCase> {};

TEST_P(LicenseLinesTest, CheckNamesTheFilesAndAddPutsTheLine) {
    const LicenseCase& c = GetParam();
    // The script is copied into the scratch repository's scripts directory, matching its place in
    // the source tree.
    testsupport::TempDir repo("vorlin-license-lines");
    const fs::path script = repo / "scripts" / "license-lines.sh";
    fs::create_directories(script.parent_path());
    fs::copy_file(fs::path(VORLIN_SOURCE_DIR) / "scripts" / "license-lines.sh", script);
    for (const ScratchFile& file : c.files) {
        const fs::path path = repo / file.path;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << file.text;
        if (file.executable)
            fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    }
    const std::string dir = repo.Path().string();
    // Every scratch file is staged so it counts as tracked. The untracked.cpp written next lacks
    // the line, and neither the check nor --add may touch or name it.
    ASSERT_EQ(testsupport::RunProcessBounded({"git", "-C", dir, "init", "-q"}, 60).exitCode, 0);
    ASSERT_EQ(testsupport::RunProcessBounded({"git", "-C", dir, "add", "-A"}, 60).exitCode, 0);
    // Not tracked, so not the repository's: never looked at.
    std::ofstream(repo / "untracked.cpp") << "int u;\n";

    const testsupport::ProcessResult check =
        testsupport::RunProcessBounded({"bash", script.string()}, 60);
    // The check exits 1 when any file lacks its line and 0 otherwise, and writes nothing to
    // stdout. Each lacking path appears in stderr as its own line indented by two spaces, so
    // searching for "\n  path\n" only matches a whole line.
    EXPECT_EQ(check.exitCode, c.lacking.empty() ? 0 : 1) << check.err;
    EXPECT_EQ(check.out, "");
    for (const ScratchFile& file : c.files) {
        const bool lacking =
            std::find(c.lacking.begin(), c.lacking.end(), file.path) != c.lacking.end();
        EXPECT_EQ(check.err.find(std::string("\n  ") + file.path + "\n") != std::string::npos,
                  lacking)
            << file.path << " in\n"
            << check.err;
    }
    EXPECT_EQ(check.err.find("untracked.cpp"), std::string::npos) << check.err;
    // Cases without lacking files stop here, so --add only runs where there is something to add.
    if (c.lacking.empty())
        return;

    bool refused = false;
    // Modes are recorded before --add so the test can check that rewriting a file keeps its
    // permissions, including the execute bit.
    std::vector<fs::perms> modes;
    for (const ScratchFile& file : c.files)
        modes.push_back(fs::status(repo / file.path).permissions());
    const testsupport::ProcessResult add =
        testsupport::RunProcessBounded({"bash", script.string(), "--add"}, 60);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const ScratchFile& file = c.files[i];
        const bool lacking =
            std::find(c.lacking.begin(), c.lacking.end(), file.path) != c.lacking.end();
        // A lacking file with no afterAdd must be refused: it stays byte for byte unchanged and is
        // named in --add's stderr. A lacking file with afterAdd must end up exactly as afterAdd,
        // and every other file is left untouched.
        const bool refusedHere = lacking && file.afterAdd == nullptr;
        refused = refused || refusedHere;
        EXPECT_EQ(Text(repo / file.path), lacking && !refusedHere ? file.afterAdd : file.text)
            << file.path;
        EXPECT_EQ(fs::status(repo / file.path).permissions(), modes[i]) << file.path;
        EXPECT_EQ(add.err.find(std::string("\n  ") + file.path + "\n") != std::string::npos,
                  refusedHere)
            << file.path << " in\n"
            << add.err;
    }
    // --add exits 1 when it refused any file. When it refused none, a second check must pass,
    // which shows the added lines are in a place and form the check accepts.
    EXPECT_EQ(add.exitCode, refused ? 1 : 0) << add.err;
    EXPECT_EQ(Text(repo / "untracked.cpp"), "int u;\n");
    if (!refused) {
        EXPECT_EQ(testsupport::RunProcessBounded({"bash", script.string()}, 60).exitCode, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Repositories, LicenseLinesTest, ::testing::ValuesIn(kLicenseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
