// SPDX-License-Identifier: MIT
// lomir-simplify IN OUT [options]: the lomir routines on vector files, through GDAL/OGR.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "errors.h"
#include "options.h"
#include "output.h"
#include "run.h"

#ifndef LOMIR_VERSION
#define LOMIR_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace lomir::cli;
    try {
        // Skips argv[0], so ParseOptions sees just the user's words. Its UsageError is caught
        // below like those thrown in this block.
        const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(HelpText().c_str(), stdout);
            return kSuccess;
        }
        if (options.version) {
            std::printf("lomir-simplify %s\n", LOMIR_VERSION);
            return kSuccess;
        }
        // Comparing the names as text also works for a file that does not exist yet, where
        // SameFile returns false. SameFile adds the case of IN reached by another path, such as a
        // link.
        if (!options.stats.empty() &&
            (options.stats == options.in || options.stats == options.out || SameFile(options.stats, options.in))) {
            throw UsageError("--stats " + options.stats + ": must name a file other than IN and OUT");
        }
        // --stats must be writable before anything is read; a file made for it goes again if the
        // run fails, and one that was there stays as it was
        bool statsMade = false;
        if (!options.stats.empty()) {
            struct stat st;
            statsMade = stat(options.stats.c_str(), &st) != 0;
            // Without O_TRUNC an existing file keeps its content through this probe; the ofstream
            // after the run is what empties it.
            const int fd = open(options.stats.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) throw UsageError("--stats " + options.stats + ": cannot be written");
            close(fd);
        }
        // From here the first signal is only recorded, so it no longer ends the process before the
        // unlink below can happen.
        InstallInterruptHandlers();
        RunReport report;
        try {
            report = Run(options);
        } catch (...) {
            if (statsMade) unlink(options.stats.c_str());
            throw;
        }
        if (!options.quiet) std::fputs(SummaryText(report).c_str(), stderr);
        if (!options.stats.empty()) {
            std::ofstream stats(options.stats);
            stats << StatsJson(report);
            // Closing flushes the buffer, so a full disk shows in the stream state tested next.
            // Left to the destructor, that error would be lost.
            stats.close();
            if (!stats) throw Failure(options.stats + ": cannot be written (OUT is written)");
        }
        return kSuccess;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "lomir-simplify: %s (see lomir-simplify --help)\n", e.what());
        return e.status();
    } catch (const Failure& e) {
        std::fprintf(stderr, "lomir-simplify: %s\n", e.what());
        // The status travels with the exception: CheckInterrupted puts kInterrupted plus the
        // signal number here.
        return e.status();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to stand before the
        // general one to be reached.
        std::fprintf(stderr, "lomir-simplify: out of memory; no OUT written\n");
        return kFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lomir-simplify: %s; no OUT written\n", e.what());
        return kFailure;
    }
}
