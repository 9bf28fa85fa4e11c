// SPDX-License-Identifier: MIT
#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace lomir::cli {

namespace {

// Number of the last signal received, 0 while there was none. The handler writes it, and
// Interrupted and CheckInterrupted poll it from ordinary code.
std::atomic<int> interruptSignal{0};

extern "C" void OnInterrupt(int signal) {
    // exchange stores the new signal and returns the old value in one step, so the first signal
    // sees 0 and is merely recorded.
    if (interruptSignal.exchange(signal) != 0) {
        // a second signal: stop now; the temporary directory stays behind, OUT is not written
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

// Has to be called before any other library call that could change errno.
std::string ErrnoText() { return std::strerror(errno); }

// "out.gpkg" gives "." and "out.gpkg", "/out.gpkg" gives "/" and "out.gpkg". A path that ends in a
// slash gives an empty name, which the OutputTarget constructor refuses.
void SplitPath(const std::string& path, std::string& directory, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        directory = ".";
        name = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Empties a directory before removing it, since rmdir takes only empty ones. lstat makes a
// symbolic link count as itself, so the link goes and its target stays. Failures are ignored.
void RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
                RemoveTree(path + "/" + entry->d_name);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// A directory that cannot be opened gives an empty list, which Commit reports as nothing written.
std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

// rename that fails with EEXIST instead of replacing, where the file system allows
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean that the kernel or file system lacks the flag, so the check below
    // takes over. Any other error is final and stays in errno for the caller.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        // Set by hand so that Commit sees the same error on both routes.
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

}  // namespace

// Compares device and inode, so links and differently spelled paths to one file match. If either
// path does not exist the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void InstallInterruptHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // The flags stay zero, without SA_RESTART, so a blocking system call that is interrupted can
    // return with EINTR instead of resuming.
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return interruptSignal.load() != 0; }

// Turns the recorded signal into an exception in ordinary code, so that the stack unwinds and the
// OutputTarget destructor can remove the temporary directory.
void CheckInterrupted() {
    if (const int signal = interruptSignal.load()) {
        throw Failure(std::string("interrupted by ") + strsignal(signal) + "; no OUT written", kInterrupted + signal);
    }
}

// The checks come before mkdtemp, so a refused OUT leaves nothing on disk; the destructor does not
// run for a constructor that throws.
OutputTarget::OutputTarget(const std::string& out, bool overwrite, const std::vector<std::string>& inputFiles)
    : out_(out), overwrite_(overwrite), inputFiles_(inputFiles) {
    std::string name;
    SplitPath(out, directory_, name);
    if (name.empty() || name == "." || name == "..") throw Failure(out + ": not a file name");
    for (const std::string& input : inputFiles) {
        if (SameFile(input, out)) throw Failure(out + ": OUT is IN (or one of its files); write to another name");
    }
    struct stat st;
    if (lstat(out.c_str(), &st) == 0 && !overwrite) {
        throw Failure(out + ": exists; add --overwrite to replace it");
    }
    if (stat(directory_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw Failure(out + ": no such directory " + directory_);
    }
    // Beside OUT, so that Commit renames within one directory tree and needs no copy. mkdtemp
    // fills in the X's in place. For d/a.shp the driver writes d/.a.shp.lomir-XXXXXX/a.shp,
    // already under its final name.
    std::string pattern = directory_ + "/." + name + ".lomir-XXXXXX";
    if (!mkdtemp(pattern.data())) throw Failure(out + ": cannot write in " + directory_ + ": " + ErrnoText());
    temporary_ = pattern;
    path_ = temporary_ + "/" + name;
}

OutputTarget::~OutputTarget() {
    // Also cleans up after a Commit that threw, because committed_ is set only once every rename
    // has succeeded.
    if (!committed_) RemoveTree(temporary_);
}

void OutputTarget::Commit(const std::vector<std::string>& replacedFiles) {
    const std::vector<std::string> names = Entries(temporary_);
    if (names.empty()) throw Failure(out_ + ": the driver wrote nothing");
    // never over a file of IN, whatever names the driver chose
    for (const std::string& name : names) {
        for (const std::string& input : inputFiles_) {
            if (SameFile(input, directory_ + "/" + name)) {
                throw Failure(out_ + ": would replace " + input + ", a file of IN; write to another name");
            }
        }
    }
    // no signal between the first and the last rename
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::vector<std::string> moved;
    for (const std::string& name : names) {
        const std::string from = temporary_ + "/" + name, to = directory_ + "/" + name;
        const int result = overwrite_ ? rename(from.c_str(), to.c_str()) : RenameNoReplace(from, to);
        if (result != 0) {
            // Read first, because the unlink calls below can change errno.
            const std::string reason = errno == EEXIST ? "exists; add --overwrite to replace it" : ErrnoText();
            // Without overwrite the moved files had new names, so deleting them restores the
            // directory. With it they may have replaced older files, which deleting would not
            // bring back.
            if (!overwrite_) {
                for (const std::string& done : moved) unlink((directory_ + "/" + done).c_str());
            }
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw Failure(to + ": " + reason);
        }
        moved.push_back(name);
    }
    committed_ = true;
    rmdir(temporary_.c_str());
    // side files of the replaced dataset that the new one has not (a stale index would be wrong)
    for (const std::string& old : replacedFiles) {
        std::string oldDirectory, oldName;
        SplitPath(old, oldDirectory, oldName);
        // If the old dataset had a.shp and a.qix and the new one has just a.shp, only a.qix is
        // deleted.
        bool replaced = false;
        for (const std::string& name : names)
            replaced = replaced || (name == oldName && SameFile(oldDirectory, directory_));
        if (!replaced) unlink(old.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace lomir::cli
