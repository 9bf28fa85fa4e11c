// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "batch.h"

namespace lomir::cli {

/// A progress bar on standard error, drawn once the run is longer than a moment (half a second, or
/// LOMIR_PROGRESS_DELAY seconds) and at most ten times a second; only when `enabled` (standard
/// error is a terminal, no --quiet).
class Progress {
public:
    explicit Progress(bool enabled);
    /// `fraction` of the input done (negative: unknown), `features` written so far.
    void Update(double fraction, std::size_t features);
    /// Says what the run does after the last feature (an index to build, say).
    void Finishing(const std::string& what);
    /// Clears the bar.
    void Done();

private:
    bool enabled_;
    std::chrono::steady_clock::duration delay_;
    bool shown_ = false;
    std::size_t features_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
};

/// What the summary and --stats report.
struct RunReport {
    std::string in, out, format, settings;
    std::string errorUnit;  ///< "m", or the data's unit
    double seconds = 0.0;
    Tally tally;
    std::vector<std::string> notes;     ///< layers passed over and the like
    std::vector<std::string> warnings;  ///< about the data: dropped parts, floors hit
    bool dryRun = false;
    bool share = false;  ///< --keep P%: the floors a share leaves parts at are worth a warning

    /// The warnings the tally calls for, appended to `warnings`.
    void WarnAboutData();
};

/// Prints "lomir-simplify: warning: TEXT" on standard error, unless warnings are off.
void Warn(const std::string& text);
/// Turns warnings (the tool's and GDAL's) off (--no-warnings).
void SetWarnings(bool on);
bool WarningsOn();

/// The summary printed on standard error at the end.
std::string SummaryText(const RunReport& report);

/// The same as JSON.
std::string StatsJson(const RunReport& report);

/// `value` with thousands separators: 1,234,567.
std::string Grouped(std::size_t value);

}  // namespace lomir::cli
