// SPDX-License-Identifier: MIT
// lomir-simplify IN OUT [options]: the lomir routines on vector files, through GDAL/OGR.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "options.h"
#include "output.h"
#include "report.h"
#include "run.h"

#ifndef LOMIR_VERSION
#define LOMIR_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace lomir::cli;
    try {
        const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(HelpText().c_str(), stdout);
            return kSuccess;
        }
        if (options.version) {
            std::printf("lomir-simplify %s\n", LOMIR_VERSION);
            return kSuccess;
        }
        SetWarnings(!options.noWarnings);
        // --stats follows OUT's rules: never IN or OUT, no special file, an existing file only with
        // --overwrite, written under a temporary name beside it and renamed at the end; its folder
        // is made before anything is read, so that a --stats that cannot be written fails first
        std::unique_ptr<TemporaryFolder> statsFolder;
        const bool statsToStdout = options.stats == "-";
        if (statsToStdout && options.OutToStdout()) {
            throw UsageError("--stats - and OUT - both name standard output");
        }
        if (!options.stats.empty() && !statsToStdout) {
            if (options.stats == options.in || options.stats == options.out) {
                throw UsageError("--stats " + options.stats + ": must name a file other than IN and OUT");
            }
            RefuseSpecialFile(options.stats, "--stats");
            struct stat st;
            if (lstat(options.stats.c_str(), &st) == 0 && !options.overwrite) {
                throw Failure("--stats " + options.stats + ": exists; add --overwrite to replace it");
            }
            std::string directory, name;
            SplitPath(options.stats, directory, name);
            try {
                statsFolder = std::make_unique<TemporaryFolder>(directory, name, "--stats " + options.stats);
            } catch (const Failure&) {
                throw UsageError("--stats " + options.stats + ": cannot be written");
            }
        }
        InstallInterruptHandlers();
        const RunReport report = Run(options);
        if (!options.quiet) std::fputs(SummaryText(report).c_str(), stderr);
        for (const std::string& warning : report.warnings) Warn(warning);
        if (statsToStdout) {
            std::fputs(StatsJson(report).c_str(), stdout);
        } else if (statsFolder) {
            std::string directory, name;
            SplitPath(options.stats, directory, name);
            const std::string temporary = statsFolder->Data() + "/" + name;
            std::ofstream stats(temporary);
            stats << StatsJson(report);
            stats.close();
            if (!stats || rename(temporary.c_str(), options.stats.c_str()) != 0) {
                throw Failure(options.stats + ": cannot be written (OUT is written)");
            }
        }
        return kSuccess;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "lomir-simplify: %s (see lomir-simplify --help)\n", e.what());
        return e.status();
    } catch (const Failure& e) {
        // a failure that a signal caused (a read cut short) is the signal's
        if (Interrupted() && e.status() < kInterrupted) {
            try {
                ThrowInterrupted();
            } catch (const Failure& interrupted) {
                std::fprintf(stderr, "lomir-simplify: %s\n", interrupted.what());
                return interrupted.status();
            }
        }
        std::fprintf(stderr, "lomir-simplify: %s\n", e.what());
        return e.status();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "lomir-simplify: out of memory; no OUT written\n");
        return kFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lomir-simplify: %s; no OUT written\n", e.what());
        return kFailure;
    }
}
