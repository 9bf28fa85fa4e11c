// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace lomir::cli {

/// The exit status of lomir-simplify.
enum ExitStatus : int {
    kSuccess = 0,
    kFailure = 1,       ///< the run failed; no OUT was written
    kUsage = 2,         ///< the command line is wrong; nothing was read
    kInterrupted = 128  ///< plus the number of the signal that ended the run; no OUT was written
};

/// A failure reported as one line on standard error, ending the run with `status`.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, int status = kFailure)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

/// A wrong command line: reported with a pointer to --help, exit status 2.
class UsageError : public Failure {
public:
    explicit UsageError(const std::string& message) : Failure(message, kUsage) {}
};

}  // namespace lomir::cli
