// SPDX-License-Identifier: Apache-2.0
#include "platform/file/PathIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

namespace {

// The kernel's own bound on the links one lookup follows.
constexpr int kMaxLinks = 40;

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// A name in a folder, the folder known by device and inode.
struct FolderAndName {
    dev_t device = 0;
    ino_t inode = 0;
    bool ownDescriptors = false;  // the folder is this process's descriptor folder
    std::string name;

    bool NamesFolder() const { return name.empty() || name == "." || name == ".."; }
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Compared while the folder is open, so that the inode the proc file system gives it cannot
// have been made anew in between.
bool IsOwnDescriptorFolder(const struct stat& folder) {
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat info {};
        if (::stat(own, &info) == 0 && SameFile(info, folder))
            return true;
    }
    return false;
}

// The folder the path's parent leads to and the last name in it. With followLinks a symbolic
// link at the last name is followed, its target taken in the link's folder, until a name
// that is no link or one in this process's descriptor folder.
std::optional<FolderAndName> Resolve(std::string path, bool followLinks) {
    for (int link = 0; link <= kMaxLinks; ++link) {
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        FolderAndName here;
        here.name = slash == std::string::npos ? path : path.substr(slash + 1);
        const Descriptor dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (dir.get() < 0 || ::fstat(dir.get(), &info) != 0)
            return std::nullopt;
        here.device = info.st_dev;
        here.inode = info.st_ino;
        here.ownDescriptors = IsOwnDescriptorFolder(info);
        if (!followLinks || here.ownDescriptors || here.NamesFolder())
            return here;
        struct stat entry {};
        if (::fstatat(dir.get(), here.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(entry.st_mode))
            return here;
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(dir.get(), here.name.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
            return std::nullopt;
        const std::string linked(target, static_cast<std::size_t>(length));
        path = linked[0] == '/' ? linked : folder + "/" + linked;
    }
    return std::nullopt;  // a loop of links
}

// The descriptor a name in the descriptor folder stands for: decimal digits only.
int DescriptorNamed(const std::string& name) {
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(name.c_str());
}

}  // namespace

bool PathsNameOneFile(const std::string& a, const std::string& b) {
    const std::optional<FolderAndName> nameA = Resolve(a, false);
    const std::optional<FolderAndName> nameB = Resolve(b, false);
    if (nameA && nameB && !nameA->NamesFolder() && nameA->device == nameB->device &&
        nameA->inode == nameB->inode && nameA->name == nameB->name)
        return true;
    struct stat fileA {};
    struct stat fileB {};
    return ::stat(a.c_str(), &fileA) == 0 && ::stat(b.c_str(), &fileB) == 0 &&
           !S_ISDIR(fileA.st_mode) && SameFile(fileA, fileB);
}

PathStream StreamAtPath(const std::string& path) {
    const std::optional<FolderAndName> resolved = Resolve(path, true);
    if (resolved && resolved->ownDescriptors) {
        const int descriptor = DescriptorNamed(resolved->name);
        if (descriptor >= 0)
            return {PathStream::Kind::Descriptor, descriptor};
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))
        return {PathStream::Kind::Opened, -1};
    if (S_ISSOCK(info.st_mode))
        return {PathStream::Kind::Socket, -1};
    return {};
}
