// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace lomir::cli {

/// A hidden folder `.NAME.lomir-XXXXXX` in `directory` for one run: it holds a lock file, locked
/// (flock) for as long as the run lives and naming the host it runs on, beside what the run puts
/// in Data(). Removed on destruction unless Keep() was called. Making one first removes the
/// folders of earlier runs in `directory` that were made on this host and whose lock nobody holds
/// (a run killed before it could clean up), and nothing else.
class TemporaryFolder {
public:
    /// Throws Failure naming `what` when the folder cannot be made.
    TemporaryFolder(const std::string& directory, const std::string& name, const std::string& what);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    /// The folder for the run's files (inside the hidden one, apart from the lock).
    const std::string& Data() const { return data_; }
    /// Leaves the folder in place when the object goes (nothing to remove any more).
    void Keep() { keep_ = true; }
    /// Removes the hidden folder now.
    void Remove();

private:
    std::string folder_, data_;
    int lock_ = -1;
    bool keep_ = false;
};

/// Where OUT is written: a temporary folder beside OUT, holding the dataset under OUT's own name
/// (so that a Shapefile's side files and a layer named after its file come out right). Commit
/// moves everything in it to OUT's directory; until then, and whenever the run fails or is
/// interrupted, OUT is untouched and the folder is removed on destruction.
class OutputTarget {
public:
    /// Refuses OUT when it is one of `inputFiles` (the files of IN), a special file (a FIFO, a
    /// device, a directory) or exists without `overwrite`.
    OutputTarget(const std::string& out, bool overwrite, const std::vector<std::string>& inputFiles);
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    /// The path to write the dataset to.
    const std::string& Path() const { return path_; }
    /// The names the driver wrote so far (OUT's own and its side files).
    std::vector<std::string> Written() const;

    /// Moves the written files into place. `replacedFiles` are the files of the OUT being
    /// replaced (--overwrite); those the new dataset does not overwrite are removed after.
    void Commit(const std::vector<std::string>& replacedFiles);

private:
    std::string out_;
    std::string directory_;  // OUT's directory
    std::string path_;       // the dataset inside the folder
    bool overwrite_;
    std::vector<std::string> inputFiles_;
    TemporaryFolder folder_;
};

/// Refuses `path` as a file to write (OUT or --stats, named `what`) when it is a FIFO, a device,
/// a socket or a directory, itself or through links: such a file cannot be replaced by renaming.
void RefuseSpecialFile(const std::string& path, const std::string& what);

/// The files of an existing dataset at `out` that replacing it must remove: the file itself, and
/// the side files beside it that belong to it (a Shapefile's .dbf, .prj, .cpg, indexes and
/// metadata; a GeoPackage's journal; GDAL's .aux.xml).
std::vector<std::string> DatasetFiles(const std::string& out);

/// The directory and file name of a path.
void SplitPath(const std::string& path, std::string& directory, std::string& name);

/// Whether the two paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

/// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE: the first sets the flag that
/// CheckInterrupted reads; a second one ends the process at once.
void InstallInterruptHandlers();

/// Throws Failure (status 130) once a signal asked the run to stop.
void CheckInterrupted();

/// Whether a signal asked the run to stop.
bool Interrupted();

/// The Failure of the signal that stopped the run, for a run that failed because of it.
[[noreturn]] void ThrowInterrupted();

}  // namespace lomir::cli
