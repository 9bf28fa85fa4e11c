// SPDX-License-Identifier: MIT
#include "report.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace lomir::cli {

namespace {

// how long a run goes before the bar shows: LOMIR_PROGRESS_DELAY seconds (as git's
// GIT_PROGRESS_DELAY), 0.5 by default or when it is not a number of 0 or more
std::chrono::steady_clock::duration ProgressDelay() {
    double seconds = 0.5;
    if (const char* text = std::getenv("LOMIR_PROGRESS_DELAY")) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // The whole text must be a number: "2" gives 2 seconds, while "2s", "-1", "nan" and "7200"
        // leave 0.5. The upper limit also keeps infinity out of the duration cast.
        if (end != text && *end == '\0' && value >= 0 && value <= 3600) seconds = value;
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

Progress::Progress(bool enabled)
    : enabled_(enabled), delay_(ProgressDelay()), start_(std::chrono::steady_clock::now()), last_(start_) {}

void Progress::Update(double fraction, std::size_t features) {
    if (!enabled_) return;
    // Stored before the early return, so that Finishing has the latest count even when this call
    // draws nothing.
    features_ = features;
    const auto now = std::chrono::steady_clock::now();
    // the first time once the delay is over, then at most ten times a second
    if (now - start_ < delay_ || (shown_ && now - last_ < std::chrono::milliseconds(100))) return;
    last_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The carriage return redraws the same terminal line, and the escape at its end clears what a
    // longer earlier line left behind.
    std::string line = "\r";
    if (fraction >= 0) {
        constexpr int width = 30;
        // 0.5 fills 15 of the 30 places. Without the cap a fraction above 1 would make width -
        // filled negative, which turns into a huge string length.
        const int filled = static_cast<int>(std::min(1.0, fraction) * width);
        line += "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] ";
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3.0f%% ", 100.0 * std::min(1.0, fraction));
        line += percent;
    }
    char rest[64];
    std::snprintf(rest, sizeof rest, " features  %.1f s\x1b[K", seconds);
    line += Grouped(features) + rest;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void Progress::Finishing(const std::string& what) {
    // A run short enough never to show the bar stays silent here too. Otherwise the bar is drawn
    // full, whatever fraction came last.
    if (!shown_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char rest[64];
    std::snprintf(rest, sizeof rest, " features  %.1f s  ", seconds);
    std::fputs(("\r[" + std::string(30, '#') + "] 100%  " + Grouped(features_) + rest + what + "\x1b[K").c_str(),
               stderr);
    std::fflush(stderr);
}

void Progress::Done() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
    // Makes a second call do nothing. A later Update could draw at once, as the delay counts from
    // construction.
    shown_ = false;
}

std::string Grouped(std::size_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so that an inserted comma does not shift the places still to come:
    // 1234567 gets one at 4, then at 1, giving 1,234,567. i is signed because it goes below zero,
    // and "123" starts at 0 and gets none.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

namespace {

std::string Number(double value) {
    char text[32];
    // Six significant digits: 0.123456789 becomes 0.123457 and 1234567 becomes 1.23457e+06, both
    // valid in JSON.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

double KeptShare(const Tally& t) {
    // With no vertices at all the share is 1, which reads as everything kept and avoids dividing
    // by zero.
    return t.verticesIn ? static_cast<double>(t.verticesOut) / static_cast<double>(t.verticesIn) : 1.0;
}

// The same measure over the removable vertices alone, with the same answer of 1 when there are
// none.
double RemovableShare(const Tally& t) {
    return t.removableIn ? static_cast<double>(t.removableOut) / static_cast<double>(t.removableIn) : 1.0;
}

std::string Percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
    return text;
}

// Atomic, so that one thread can switch it while others warn.
std::atomic<bool> warningsOn{true};

}  // namespace

void Warn(const std::string& text) {
    if (warningsOn.load()) std::fprintf(stderr, "lomir-simplify: warning: %s\n", text.c_str());
}

void SetWarnings(bool on) { warningsOn.store(on); }
bool WarningsOn() { return warningsOn.load(); }

// Appends on each call, so it is called once, when the tally is complete, and before StatsJson,
// which prints the list.
void RunReport::WarnAboutData() {
    const Tally& t = tally;
    // One ring, two lines and one emptied feature give "--drop-small dropped 1 ring and 2 lines; 1
    // feature is written without geometry".
    if (t.ringsDropped || t.linesDropped) {
        std::string text = "--drop-small dropped ";
        if (t.ringsDropped) text += Grouped(t.ringsDropped) + (t.ringsDropped == 1 ? " ring" : " rings");
        if (t.ringsDropped && t.linesDropped) text += " and ";
        if (t.linesDropped) text += Grouped(t.linesDropped) + (t.linesDropped == 1 ? " line" : " lines");
        if (t.featuresEmptied) {
            text += "; " + Grouped(t.featuresEmptied) + (t.featuresEmptied == 1 ? " feature is" : " features are") +
                    " written without geometry";
        }
        warnings.push_back(text);
    }
    if (t.ringsAtMinimum) {
        warnings.push_back(Grouped(t.ringsAtMinimum) + (t.ringsAtMinimum == 1 ? " ring" : " rings") +
                           " would collapse and keep their smallest form (4 points); --drop-small drops them");
    }
    // Parts at their floor are reported only for a run that was asked for a share.
    if (share && t.partsAtFloor) {
        warnings.push_back(Grouped(t.partsAtFloor) + (t.partsAtFloor == 1 ? " line or ring" : " lines and rings") +
                           " kept no more than their floor (the ends of a line, 4 points of a ring)");
    }
}

std::string SummaryText(const RunReport& r) {
    const Tally& t = r.tally;
    std::ostringstream s;
    s << "lomir-simplify: " << r.in << " -> " << (r.dryRun ? "nothing written (--dry-run)" : r.out) << " (" << r.format
      << "; " << r.settings << ")\n";
    s << "  features       " << Grouped(t.features);
    if (t.skipped)
        s << ", " << Grouped(t.skipped) << " skipped (NaN, infinite or out-of-range coordinates, written unchanged)";
    s << "\n";
    // With 1,000 vertices in, 240 out, 800 removable in and 40 removable out, this reads 24.0%
    // kept and 5.0% of the 800 removable.
    s << "  vertices       " << Grouped(t.verticesIn) << " in, " << Grouped(t.verticesOut) << " out ("
      << Percent(KeptShare(t)) << " kept; " << Percent(RemovableShare(t)) << " of the " << Grouped(t.removableIn)
      << " removable)\n";
    // Left out when nothing was dropped or held at its minimum. The ring counts are then both
    // printed, even if one is 0, while lines and emptied features appear only when there are some.
    if (t.ringsAtMinimum || t.ringsDropped || t.linesDropped) {
        s << "  small rings    " << Grouped(t.ringsAtMinimum) << " kept at their smallest form, "
          << Grouped(t.ringsDropped) << " dropped";
        if (t.linesDropped) s << "; " << Grouped(t.linesDropped) << " lines dropped";
        if (t.featuresEmptied) s << " (" << Grouped(t.featuresEmptied) << " features left empty)";
        s << "\n";
    }
    s << "  largest error  " << Number(t.largestError) << " " << r.errorUnit << "\n";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", r.seconds);
    s << "  time           " << seconds << "\n";
    for (const std::string& note : r.notes) s << "  note: " << note << "\n";
    return s.str();
}

// Counts go out as plain digits, since the commas of Grouped would break the JSON, and shares as
// fractions (0.24) where the summary has percentages. Texts go through JsonString for their quotes
// and escapes.
std::string StatsJson(const RunReport& r) {
    const Tally& t = r.tally;
    std::ostringstream s;
    s << "{\n"
      << "  \"in\": " << JsonString(r.in) << ",\n"
      << "  \"out\": " << JsonString(r.out) << ",\n"
      << "  \"format\": " << JsonString(r.format) << ",\n"
      << "  \"settings\": " << JsonString(r.settings) << ",\n"
      << "  \"features\": " << t.features << ",\n"
      << "  \"features_skipped\": " << t.skipped << ",\n"
      << "  \"vertices_in\": " << t.verticesIn << ",\n"
      << "  \"vertices_out\": " << t.verticesOut << ",\n"
      << "  \"kept_share\": " << Number(KeptShare(t)) << ",\n"
      << "  \"removable_in\": " << t.removableIn << ",\n"
      << "  \"removable_out\": " << t.removableOut << ",\n"
      << "  \"removable_kept_share\": " << Number(RemovableShare(t)) << ",\n"
      << "  \"parts_at_floor\": " << t.partsAtFloor << ",\n"
      << "  \"lines_dropped\": " << t.linesDropped << ",\n"
      << "  \"rings_at_minimum\": " << t.ringsAtMinimum << ",\n"
      << "  \"rings_dropped\": " << t.ringsDropped << ",\n"
      << "  \"features_emptied\": " << t.featuresEmptied << ",\n"
      << "  \"largest_error\": " << Number(t.largestError) << ",\n"
      << "  \"error_unit\": " << JsonString(r.errorUnit) << ",\n"
      << "  \"seconds\": " << Number(r.seconds) << ",\n"
      << "  \"dry_run\": " << (r.dryRun ? "true" : "false") << ",\n"
      << "  \"notes\": [";
    // The separator goes before each item but the first, so an empty list comes out as [].
    for (std::size_t i = 0; i < r.notes.size(); ++i) s << (i ? ", " : "") << JsonString(r.notes[i]);
    s << "],\n  \"warnings\": [";
    for (std::size_t i = 0; i < r.warnings.size(); ++i) s << (i ? ", " : "") << JsonString(r.warnings[i]);
    s << "]\n}\n";
    return s.str();
}

}  // namespace lomir::cli
