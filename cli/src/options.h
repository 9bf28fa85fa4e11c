// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "algorithms.h"

namespace lomir::cli {

/// A distance from the command line: a bare number in the data's units, or metres (25m, 2km).
struct Distance {
    double value = 0.0;
    bool metres = false;
};

/// --keep: a number of points per feature, or a share of all the file's vertices.
struct Keep {
    bool share = false;
    unsigned count = 0;    ///< points per feature (share false)
    double percent = 0.0;  ///< 0 to 100 (share true)
};

/// Everything the command line says.
struct Options {
    std::string in;
    std::string out;
    std::string format;  ///< GDAL driver name; empty: from OUT's extension
    const Algorithm* algorithm = nullptr;
    std::optional<Distance> tolerance, minTolerance, maxTolerance;
    std::optional<unsigned> lookAhead, repeat, n;
    std::optional<Keep> keep;
    unsigned dimensions = 2;
    bool preserveTopology = false;
    bool dropSmall = false;
    bool overwrite = false;
    bool quiet = false;
    unsigned threads = 1;
    std::string stats;  ///< --stats FILE.json; empty: none

    bool help = false;
    bool version = false;

    /// whether any distance is given in metres
    bool UsesMetres() const;
    /// the command line's settings of the algorithm, as text for the summary ("tolerance 25m")
    std::string Describe() const;
};

/// Reads the command line; throws UsageError on anything wrong with it.
Options ParseOptions(const std::vector<std::string>& arguments);

/// The text of --help.
std::string HelpText();

}  // namespace lomir::cli
