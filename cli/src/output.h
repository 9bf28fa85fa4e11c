// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace lomir::cli {

/// Where OUT is written: a temporary directory beside OUT, holding the dataset under OUT's own
/// name (so that a Shapefile's side files and a layer named after its file come out right). Commit
/// moves everything in it to OUT's directory; until then, and whenever the run fails or is
/// interrupted, OUT is untouched and the directory is removed on destruction.
class OutputTarget {
public:
    /// Refuses OUT when it is one of `inputFiles` (the files of IN) or exists without `overwrite`.
    OutputTarget(const std::string& out, bool overwrite, const std::vector<std::string>& inputFiles);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    /// The path to write the dataset to.
    const std::string& Path() const { return path_; }

    /// Moves the written files into place. `replacedFiles` are the files of the OUT being
    /// replaced (--overwrite); those the new dataset does not overwrite are removed after.
    void Commit(const std::vector<std::string>& replacedFiles);

private:
    std::string out_;
    std::string directory_;  // OUT's directory
    std::string temporary_;  // the temporary directory
    std::string path_;       // temporary_/name
    bool overwrite_;
    std::vector<std::string> inputFiles_;
    bool committed_ = false;
};

/// Whether the two paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

/// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE: the first sets the flag that
/// CheckInterrupted reads; a second one ends the process at once.
void InstallInterruptHandlers();

/// Throws Failure (status 130) once a signal asked the run to stop.
void CheckInterrupted();

/// Whether a signal asked the run to stop.
bool Interrupted();

}  // namespace lomir::cli
