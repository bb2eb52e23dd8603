// SPDX-License-Identifier: Apache-2.0
// A fresh directory under the system temp dir, removed with its contents on destruction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "vorlin-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes a file of these bytes in the folder; returns its path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

  private:
    std::filesystem::path path_;
};

// A fresh directory that is the current directory while this lives, holding the given
// folders; the earlier current directory comes back on destruction.
class ScopedWorkingDirectory {
  public:
    explicit ScopedWorkingDirectory(const std::vector<std::string>& folders = {});
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    const std::filesystem::path& Path() const { return dir_.Path(); }

  private:
    TempDir dir_;
    std::filesystem::path previous_;
};

// A small tmpfs mounted on a fresh directory, for full-disk tests (or, read-only, for a file
// system that refuses every write). Needs root; otherwise Available() is false and tests
// should skip.
class ScopedTmpfs {
  public:
    explicit ScopedTmpfs(std::uint64_t sizeKiB, bool readOnly = false);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Available() const { return mounted_; }
    const std::string& Reason() const { return reason_; }  // why it is not available
    const std::filesystem::path& Path() const { return dir_.Path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

// A FUSE file system (bindfs over a fresh directory) mounted on a fresh directory: a real file
// system that refuses unnamed temporary files (O_TMPFILE). Needs root and bindfs; otherwise
// Available() is false with the reason.
class ScopedBindfs {
  public:
    ScopedBindfs();
    ~ScopedBindfs();
    ScopedBindfs(const ScopedBindfs&) = delete;
    ScopedBindfs& operator=(const ScopedBindfs&) = delete;

    bool Available() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::filesystem::path& Path() const { return mountPoint_; }
    std::filesystem::path operator/(const std::string& name) const { return mountPoint_ / name; }

  private:
    TempDir dir_;
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace testsupport
