// SPDX-License-Identifier: MIT
#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace lomir::cli {

namespace {

// Writes a run's output through a hidden folder beside its destination, and lets a signal stop the
// run before anything there has changed. OutputTarget checks the destination first; its
// TemporaryFolder then sweeps out folders left by dead runs and makes a new one. The caller writes
// to Path() and calls Commit, which renames the files into place and removes what is left of the
// replaced dataset. A first signal only stores its number in interruptSignal, which
// CheckInterrupted turns into a Failure at points the caller chooses, so that destructors still
// run and remove the folder.
std::atomic<int> interruptSignal{0};

extern "C" void OnInterrupt(int signal) {
    // exchange stores the new number and returns the old one, so 0 means a first signal. On a
    // second, the signal is blocked while its own handler runs, so the raised copy takes effect,
    // with the default action, once the handler returns.
    if (interruptSignal.exchange(signal) != 0) {
        // a second signal: stop now; the temporary directory stays behind, OUT is not written
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

// Reads errno, so it has to run before another library call can change it; code that cleans up
// before throwing saves this text first.
std::string ErrnoText() { return std::strerror(errno); }

std::string Lower(std::string text) {
    // tolower is undefined for negative values, hence the cast for bytes from 0x80 up.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Deletes children before their directory, since rmdir takes only empty ones. Errors are ignored:
// what cannot be removed stays.
void RemoveTree(const std::string& path) {
    struct stat st;
    // lstat, not stat: a symbolic link is unlinked itself and its target is never entered.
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

// Bare names without the directory, hidden ones included, in whatever order readdir gives. A
// directory that cannot be opened yields an empty list, just as an empty one does.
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
    // EINVAL and ENOSYS mean that the flag or the call is not supported, so the check below stands
    // in. Another error, EEXIST among them, is final.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    struct stat st;
    // A dangling link counts as existing here. errno is set by hand so that Commit reports both
    // ways of failing alike.
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

// The constructor builds folder names with this mark and IsFolderName recognises them by it, so
// both must keep using the same one.
constexpr const char* kFolderMark = ".lomir-";
constexpr const char* kLockName = "lock";

std::string HostName() {
    // Zero-filled and read one byte short, so the name is terminated even if it was cut.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// whether `name` is a folder name TemporaryFolder makes: .NAME.lomir-XXXXXX
bool IsFolderName(const std::string& name) {
    // The last mark counts, as NAME may contain the mark itself. For ".roads.lomir-a1B2c3" the
    // mark is at 6 and 6 + 7 + 6 = 19 is the whole length; a longer or shorter tail is refused.
    const std::size_t mark = name.rfind(kFolderMark);
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 0 &&
           name.size() == mark + std::strlen(kFolderMark) + 6;
}

// removes the folders of runs on this host that ended without removing theirs: their lock file
// names this host and can be locked, as no living run holds it; folders of other hosts, folders
// whose lock is held, folders without a lock file (a run that is just making its own) and
// anything not ours stay
void RemoveStaleFolders(const std::string& directory) {
    const std::string host = HostName();
    // Without a host name no lock file can be told to be from this host, so nothing is removed.
    if (host.empty()) return;
    for (const std::string& name : Entries(directory)) {
        if (!IsFolderName(name)) continue;
        const std::string folder = directory + "/" + name;
        struct stat st;
        // lstat keeps a link to a directory out, and folders of other users are passed over.
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        // O_NOFOLLOW refuses a link in place of the lock file, and O_NONBLOCK keeps the open from
        // hanging on a FIFO of that name; the type is checked on the descriptor afterwards.
        const int fd = open((folder + "/" + kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        char text[512] = {};
        const ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, text, sizeof text - 1) : -1;
        const std::string content = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
        // The newline is part of the prefix, so host "node1" does not match a file of "node12".
        // LOCK_NB makes a held lock fail at once instead of waiting for the other run to end. Once
        // taken, the lock is held until the close below, after the tree is gone.
        if (content.rfind("host " + host + "\n", 0) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveTree(folder);
        close(fd);
    }
}

// Gives the words for the error message, or null for a kind that a rename can replace.
const char* SpecialKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a directory";
    return nullptr;
}

}  // namespace

void SplitPath(const std::string& path, std::string& directory, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    // "a.shp" gives "." and "a.shp", "/a.shp" gives "/" and "a.shp", and "x/" gives "x" and an
    // empty name, which OutputTarget refuses.
    if (slash == std::string::npos) {
        directory = ".";
        name = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

TemporaryFolder::TemporaryFolder(const std::string& directory, const std::string& name, const std::string& what) {
    RemoveStaleFolders(directory);
    std::string pattern = directory + "/." + name + kFolderMark + "XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw Failure(what + ": cannot write in " + directory + ": " + ErrnoText());
    folder_ = pattern;
    // the lock is taken under another name and then renamed into place, so that a lock file a
    // later run sees is always held
    std::string lockPattern = folder_ + "/.lock-XXXXXX";
    lock_ = mkostemp(lockPattern.data(), O_CLOEXEC);
    const std::string text = "host " + HostName() + "\npid " + std::to_string(getpid()) + "\n";
    // The order matters: locked, then filled, then renamed to the name RemoveStaleFolders opens.
    // The text must begin with the "host" line that function compares.
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0 || write(lock_, text.data(), text.size()) != ssize_t(text.size()) ||
        rename(lockPattern.c_str(), (folder_ + "/" + kLockName).c_str()) != 0) {
        const std::string reason = ErrnoText();
        // A constructor that throws gets no destructor call, so the folder is removed here, after
        // the reason was saved from errno.
        Remove();
        throw Failure(what + ": cannot write in " + directory + ": " + reason);
    }
    // Kept apart from the lock file because Commit moves every entry of this directory to the
    // destination.
    data_ = folder_ + "/data";
    if (mkdir(data_.c_str(), 0777) != 0) {
        const std::string reason = ErrnoText();
        Remove();
        throw Failure(what + ": cannot write in " + directory + ": " + reason);
    }
}

TemporaryFolder::~TemporaryFolder() {
    if (!keep_) Remove();
}

void TemporaryFolder::Remove() {
    // The empty name makes a second call do nothing, as when the destructor runs after Commit.
    if (folder_.empty()) return;
    RemoveTree(folder_);
    folder_.clear();
    // Closing releases the lock, and this comes after the removal so that no other run can take
    // the folder for a stale one meanwhile.
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
}

void RefuseSpecialFile(const std::string& path, const std::string& what) {
    struct stat st;
    // A path that does not exist yet passes. stat follows links, so a link to a device is refused
    // like the device.
    if (stat(path.c_str(), &st) != 0) return;
    if (const char* kind = SpecialKind(st.st_mode)) {
        throw Failure(what + " " + path + ": is " + kind +
                      (S_ISDIR(st.st_mode) ? "; name a file"
                                           : ", which a file renamed into place cannot replace; write to - "
                                             "(standard output) and redirect it instead"));
    }
}

std::vector<std::string> DatasetFiles(const std::string& out) {
    std::string directory, name;
    SplitPath(out, directory, name);
    const std::string lower = Lower(name);
    const std::size_t dot = lower.find_last_of('.');
    // For "Roads.shp" the base is "roads" and the extension "shp".
    const std::string base = dot == std::string::npos ? lower : lower.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : lower.substr(dot + 1);
    // the side files of a dataset of several files, by its main file's extension
    static const std::vector<std::string> kShapefile = {
        "shp", "shx", "dbf", "prj", "cpg", "qix", "sbn",     "sbx",     "fbn",         "fbx", "ain",
        "aih", "atx", "ixs", "mxs", "qpj", "cst", "shp.xml", "dbf.xml", "shp.iso.xml", "qmd", "osf"};
    static const std::vector<std::string> kMapInfo = {"tab", "dat", "map", "id", "ind", "mif", "mid", "cpg", "qix"};
    const std::vector<std::string>* sides = nullptr;
    // Another extension leaves sides null, and only the file and its suffixed companions match.
    if (extension == "shp" || extension == "shx" || extension == "dbf") sides = &kShapefile;
    if (extension == "tab" || extension == "mif") sides = &kMapInfo;
    std::vector<std::string> files;
    for (const std::string& entry : Entries(directory)) {
        const std::string entryLower = Lower(entry);
        // The file itself must match exactly, while companions match in any case: for "roads.shp"
        // both "ROADS.DBF" and "roads.shp.aux.xml" belong.
        bool belongs = entry == name;
        // a journal, GDAL's auxiliary metadata, an ArcGIS metadata file of the file itself
        for (const char* suffix : {"-wal", "-shm", "-journal", ".aux.xml", ".xml", ".ovr"}) {
            belongs = belongs || entryLower == lower + suffix;
        }
        if (sides) {
            for (const std::string& side : *sides) belongs = belongs || entryLower == base + "." + side;
        }
        if (belongs) files.push_back(directory + "/" + entry);
    }
    // The list is never empty: with no match it holds the path as given.
    if (files.empty()) files.push_back(out);
    return files;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // Links are followed, so two names of one file compare equal. If either path is missing the
    // answer is false, which lets a new OUT pass the checks against IN.
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void InstallInterruptHandlers() {
    struct sigaction action;
    // No flags are set, SA_RESTART included, so a blocking call can return with EINTR and give the
    // run a chance to notice the signal. SIGPIPE is ignored instead, which turns a closed reader
    // into a failed write.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return interruptSignal.load() != 0; }

// Expects that a signal has been recorded and does not check. The signal number is added to
// kInterrupted, so SIGINT (2) and SIGTERM (15) end with different statuses.
void ThrowInterrupted() {
    const int signal = interruptSignal.load();
    throw Failure(std::string("interrupted by ") + strsignal(signal) + "; no OUT written", kInterrupted + signal);
}

void CheckInterrupted() {
    if (const int signal = interruptSignal.load()) {
        throw Failure(std::string("interrupted by ") + strsignal(signal) + "; no OUT written", kInterrupted + signal);
    }
}

// All refusals run inside the initializer of folder_, before a folder is made. That lambda assigns
// directory_, so folder_ must stay declared after the other members; moved above directory_, it
// would write to a string not yet constructed.
OutputTarget::OutputTarget(const std::string& out, bool overwrite, const std::vector<std::string>& inputFiles)
    : out_(out),
      overwrite_(overwrite),
      inputFiles_(inputFiles),
      folder_(
          [&] {
              std::string name;
              SplitPath(out, directory_, name);
              if (name.empty() || name == "." || name == "..") throw Failure(out + ": not a file name");
              // Tested before the overwrite rule, so --overwrite does not lift it.
              for (const std::string& input : inputFiles) {
                  if (SameFile(input, out)) {
                      throw Failure(out + ": OUT is IN (or one of its files); write to another name");
                  }
              }
              RefuseSpecialFile(out, "OUT");
              struct stat st;
              if (lstat(out.c_str(), &st) == 0 && !overwrite) {
                  throw Failure(out + ": exists; add --overwrite to replace it");
              }
              if (stat(directory_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                  throw Failure(out + ": no such directory " + directory_);
              }
              return directory_;
          }(),
          [&] {
              // Splits the path again because the arguments may be evaluated in any order, and
              // directory_ may not be set yet.
              std::string directory, name;
              SplitPath(out, directory, name);
              return name;
          }(),
          out) {
    std::string directory, name;
    SplitPath(out, directory, name);
    path_ = folder_.Data() + "/" + name;
}

std::vector<std::string> OutputTarget::Written() const { return Entries(folder_.Data()); }

void OutputTarget::Commit(const std::vector<std::string>& replacedFiles) {
    const std::string temporary_ = folder_.Data();
    const std::vector<std::string> names = Entries(temporary_);
    if (names.empty()) throw Failure(out_ + ": the driver wrote nothing");
    // never over a file of IN, whatever names the driver chose
    for (const std::string& name : names) {
        for (const std::string& input : inputFiles_) {
            // Compares each destination with IN before the first rename, so a refusal here leaves
            // everything as it was.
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
            const std::string reason = errno == EEXIST ? "exists; add --overwrite to replace it" : ErrnoText();
            // Without overwriting, the moved files took names that were free, so unlinking them
            // undoes the work. With it, the old files are already gone and the new ones stay.
            if (!overwrite_) {
                for (const std::string& done : moved) unlink((directory_ + "/" + done).c_str());
            }
            // The mask goes back before the throw, or the thread would keep its signals blocked.
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw Failure(to + ": " + reason);
        }
        moved.push_back(name);
    }
    folder_.Remove();
    // side files of the replaced dataset that the new one has not (a stale index would be wrong)
    for (const std::string& old : replacedFiles) {
        std::string oldDirectory, oldName;
        SplitPath(old, oldDirectory, oldName);
        bool replaced = false;
        for (const std::string& name : names)
            replaced = replaced || (name == oldName && SameFile(oldDirectory, directory_));
        if (!replaced) unlink(old.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace lomir::cli
