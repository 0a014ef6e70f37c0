/*
 * Finds the temporary files a print job opens by comparing two snapshots of the process's
 * descriptors in /proc, and can unlink them. The constructor takes the first snapshot, FindOpened
 * takes the second and keeps the paths that are new, and Discard removes those paths. So the
 * object must be built before the painter begins, and FindOpened called after that, while the
 * job's file is still open. Outside Linux the three methods do nothing.
 */
#include "PrintJobFile.h"

#include <algorithm>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

// Whether the descriptor was opened for writing.
bool OpenForWriting(const char* fd) {
    std::ifstream info(std::string("/proc/self/fdinfo/") + fd);
    std::string key;
    while (info >> key) {
        if (key != "flags:") continue;
        std::string octal;
        info >> octal;
        // The kernel prints the flags in octal: 0100002 has the access bits O_RDWR, which counts
        // as writing.
        return (std::strtol(octal.c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY;
    }
    return false;
}

// Whether path lies in a folder for temporary files, as CUPS chooses them.
bool Temporary(const std::string& path) {
    const char* tmpdir = std::getenv("TMPDIR");
    for (std::string folder : {std::string(tmpdir != nullptr ? tmpdir : ""), std::string("/tmp"),
                               std::string("/var/tmp")}) {
        if (folder.empty()) continue;
        // The closing slash keeps "/tmp" from matching "/tmpfoo/x".
        if (folder.back() != '/') folder += '/';
        if (path.starts_with(folder)) return true;
    }
    return false;
}

// The paths of the temporary regular files this process has open for writing, sorted.
std::vector<std::string> OpenFiles() {
    std::vector<std::string> files;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/fd"), ::closedir);
    if (!dir) return files;
    for (const dirent* entry = ::readdir(dir.get()); entry != nullptr;
         entry = ::readdir(dir.get())) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        // readlink writes no terminator, so the path is built from the returned length.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        struct stat info {};
        // Pipes and sockets have link texts with no leading slash, such as "pipe:[77]".
        if (length <= 0 || target[0] != '/' || ::stat(link.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        std::string path(target, static_cast<std::size_t>(length));
        if (Temporary(path) && OpenForWriting(entry->d_name)) files.push_back(std::move(path));
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

PrintJobFile::PrintJobFile() : before_(OpenFiles()) {}

void PrintJobFile::FindOpened() const {
    opened_.clear();
    const std::vector<std::string> now = OpenFiles();
    // Both lists must be sorted for this, as OpenFiles leaves them.
    std::set_difference(now.begin(), now.end(), before_.begin(), before_.end(),
                        std::back_inserter(opened_));
}

void PrintJobFile::Discard() const {
    for (const std::string& path : opened_) ::unlink(path.c_str());
}

#else

PrintJobFile::PrintJobFile() = default;
void PrintJobFile::FindOpened() const {}
void PrintJobFile::Discard() const {}

#endif
