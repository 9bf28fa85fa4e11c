// SPDX-License-Identifier: MIT
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>
#include <thread>

#include "errors.h"

namespace lomir::cli {

namespace {

// the options that take a value, and those that do not
const std::vector<std::string_view> kValueOptions = {
    "--algorithm", "--tolerance",  "--min-tolerance", "--max-tolerance", "--look-ahead", "--repeat", "--n",
    "--keep",      "--dimensions", "--format",        "--stats",         "--threads",    "--layer",  "--where",
    "--sql",       "--oo",         "--lco",           "--dsco",          "--t-srs",      "--s-srs"};
// A name listed here or in kValueOptions also needs its own branch in ParseOptions' if chain; that
// chain has no final else, so a listed name without a branch would be accepted and then ignored.
const std::vector<std::string_view> kFlagOptions = {"--preserve-topology", "--drop-small", "--overwrite", "--quiet",
                                                    "--no-warnings",       "--dry-run",    "--help",      "--version"};
// the short forms, and GDAL's options spelt as ogr2ogr spells them
const std::vector<std::pair<std::string_view, std::string_view>> kShortOptions = {
    {"-h", "--help"},      {"-q", "--quiet"},      {"-a", "--algorithm"}, {"-t", "--tolerance"}, {"-f", "--format"},
    {"-where", "--where"}, {"-sql", "--sql"},      {"-oo", "--oo"},       {"-lco", "--lco"},     {"-dsco", "--dsco"},
    {"-t_srs", "--t-srs"}, {"--t_srs", "--t-srs"}, {"-s_srs", "--s-srs"}, {"--s_srs", "--s-srs"}};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Levenshtein distance (insert, delete or replace one character), computed with a single row
// instead of the whole table. For "ab" and "b" the row starts as 0 1, becomes 1 1 after the 'a'
// and 2 1 after the 'b', so the result is 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Before any character of a is read, reaching the first j characters of b takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's entry one column to the left, which the single row has already
        // overwritten by the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before the next line replaces it: this old value is the diagonal of column j +
            // 1.
            const std::size_t above = row[j];
            // The three choices are, in order, deleting a's character, inserting b's, and
            // replacing one by the other, which is free when they are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    // With an empty a the outer loop does not run, and this is b's length, the right answer for
    // that case too.
    return row[b.size()];
}

// Throws in every case; the search before the throw only finds a suggestion for the message. It
// compares the spelling against the long names first and then against the longer short forms.
[[noreturn]] void UnknownOption(std::string_view option) {
    std::string best;
    // Starting at 3 with a strict comparison limits suggestions to names at most two edits away:
    // "--tolerence" is one edit from "--tolerance" and gets it as a hint, while a name that is far
    // from everything gets none.
    std::size_t bestDistance = 3;
    for (const auto* list : {&kValueOptions, &kFlagOptions}) {
        for (std::string_view known : *list) {
            const std::size_t d = EditDistance(option, known);
            // The comma puts both assignments under the if. On a tie the name found first stays,
            // so the order of the lists decides.
            if (d < bestDistance) bestDistance = d, best = std::string(known);
        }
    }
    for (const auto& [shortForm, longForm] : kShortOptions) {
        // Two-character forms are left out because any other single letter is one edit from them:
        // "-x" would be answered with "-h", which helps nobody.
        if (shortForm.size() > 2 && EditDistance(option, shortForm) < bestDistance) {
            bestDistance = EditDistance(option, shortForm), best = std::string(shortForm);
        }
    }
    throw UsageError("unknown option " + Quoted(option) + (best.empty() ? "" : "; did you mean " + Quoted(best) + "?"));
}

// Cuts a unit off the end, then requires the rest to be a number in full. The value returned is in
// metres when metres is set, so callers need not know whether m or km was typed; without a unit it
// stays in the data's units.
Distance ParseDistance(std::string_view option, std::string_view text) {
    Distance distance;
    std::string_view number = text;
    // "km" has to be tested before "m", since "2km" ends in both and the second branch would leave
    // "2k". The size checks leave at least one character for the number, so a bare "m" keeps its
    // letter and a bare "km" is cut to "k"; both then fail as numbers.
    if (number.size() > 2 && number.substr(number.size() - 2) == "km") {
        number.remove_suffix(2);
        distance.metres = true;
    } else if (number.size() > 1 && number.back() == 'm') {
        number.remove_suffix(1);
        distance.metres = true;
    }
    double value = 0.0;
    // from_chars ignores the locale, so the decimal separator is a point everywhere; it also takes
    // no leading space or plus sign.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The comparison with the end of the text refuses trailing characters, as in "25ft", where
    // parsing stops after 25. isfinite is needed because from_chars reads "inf" and "nan" as valid
    // numbers.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
        throw UsageError(std::string(option) + " " + Quoted(text) +
                         ": not a distance (a number, or metres on the ground: 25m, 2km)");
    }
    // Tested after parsing, so that "-5m" is reported as negative and not as malformed. Zero is
    // accepted.
    if (value < 0) throw UsageError(std::string(option) + " " + Quoted(text) + ": must not be negative");
    // The unit is looked up in text, which still has it, because only number was shortened. 2km
    // becomes 2 * 1000 = 2000. When metres is set, text has at least two characters, so the substr
    // cannot start before its beginning.
    if (distance.metres && text.substr(text.size() - 2) == "km") value *= 1000.0;
    distance.value = value;
    return distance;
}

// Parses a whole number from least, itself allowed, up to the largest unsigned. The checks run in
// the order sign, form, size and minimum, so that each mistake gets its own message.
unsigned ParseCount(std::string_view option, std::string_view text, unsigned least) {
    // For an unsigned type from_chars does not accept a minus sign, so without this check "-3"
    // would be called "not a whole number".
    if (!text.empty() && text[0] == '-') {
        throw UsageError(std::string(option) + " " + Quoted(text) + ": must not be negative");
    }
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An overflow is let through here on purpose: from_chars still moves end past all the digits
    // then, and the next check can say "too large". Text such as "12x" or "1.5" stops early and is
    // refused.
    if (text.empty() || end != text.data() + text.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        throw UsageError(std::string(option) + " " + Quoted(text) + ": not a whole number");
    }
    // On overflow from_chars leaves value at 0, so the error code has to be tested as well, and
    // before the minimum, or a huge number would be reported as too small. The second half catches
    // numbers that fit unsigned long long but not unsigned, such as 4294967296 where unsigned has
    // 32 bits.
    if (error == std::errc::result_out_of_range || value > std::numeric_limits<unsigned>::max()) {
        throw UsageError(std::string(option) + " " + Quoted(text) + ": too large");
    }
    if (value < least) {
        throw UsageError(std::string(option) + " " + Quoted(text) + ": must be at least " + std::to_string(least));
    }
    // Loses nothing, because larger values have been refused above.
    return static_cast<unsigned>(value);
}

// A trailing percent sign alone decides between the two forms: "10%" gives share = true and
// percent = 10, "20" gives count = 20. The field of the other form keeps its 0, so share must be
// read first.
Keep ParseKeep(std::string_view text) {
    Keep keep;
    if (!text.empty() && text.back() == '%') {
        keep.share = true;
        const std::string_view number = text.substr(0, text.size() - 1);
        double value = 0.0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // A lone "%" leaves number empty and ends up here, as do "ten%" and "nan%".
        if (number.empty() || error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
            throw UsageError("--keep " + Quoted(text) + ": not a share (a percentage such as 10%)");
        }
        // Both ends are allowed: 0% and 100% pass.
        if (value < 0 || value > 100) {
            throw UsageError("--keep " + Quoted(text) + ": a share must lie between 0% and 100%");
        }
        keep.percent = value;
    } else {
        // The minimum is 2 because a line cannot have fewer points than its two ends.
        keep.count = ParseCount("--keep", text, 2);
    }
    return keep;
}

// For text that people read, not for values to be parsed back: a stream's default precision is six
// significant digits, so 0.125 prints as it is but 1234567 prints as 1.23457e+06.
std::string FormatNumber(double value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

// Picks the unit by size and not by what was typed, since ParseDistance stores metres only: 25
// gives "25m", 1500 gives "1.5km", and an argument of 2000m is shown as "2km".
std::string DescribeDistance(const Distance& d) {
    if (!d.metres) return FormatNumber(d.value);
    return d.value >= 1000.0 ? FormatNumber(d.value / 1000.0) + "km" : FormatNumber(d.value) + "m";
}

}  // namespace

// Compares the spelling only and opens nothing. This and OutToStdout are the place to add another
// name for a standard stream; main relies on OutToStdout to refuse a summary and data on the same
// output.
bool Options::InFromStdin() const { return in == "-" || in == "/vsistdin/"; }
bool Options::OutToStdout() const { return out == "-" || out == "/vsistdout/"; }

// One distance with a unit is enough. The test of each optional comes before its dereference, so
// distances that were not given count as having no unit.
bool Options::UsesMetres() const {
    return (tolerance && tolerance->metres) || (minTolerance && minTolerance->metres) ||
           (maxTolerance && maxTolerance->metres);
}

// Needs algorithm to be set. ParseOptions guarantees that except when it returns early for --help
// or --version, so this must not be called on those results.
std::string Options::Describe() const {
    std::string text(algorithm->name);
    // Compares names, so the note also appears when the user named the default algorithm
    // explicitly.
    if (algorithm->name == kDefaultAlgorithm) text += " (the default)";
    const auto add = [&](const std::string& item) { text += ", " + item; };
    // Only what was given is listed, in this fixed order whatever the order on the command line.
    // With --tolerance 25m --repeat 2 the text ends in ", tolerance 25m, repeat 2".
    if (tolerance) add("tolerance " + DescribeDistance(*tolerance));
    if (minTolerance) add("min-tolerance " + DescribeDistance(*minTolerance));
    if (maxTolerance) add("max-tolerance " + DescribeDistance(*maxTolerance));
    if (lookAhead) add("look-ahead " + std::to_string(*lookAhead));
    if (repeat) add("repeat " + std::to_string(*repeat));
    if (n) add("n " + std::to_string(*n));
    if (keep) add("keep " + (keep->share ? FormatNumber(keep->percent) + "%" : std::to_string(keep->count)));
    if (dimensions == 3) add("3-D");
    if (preserveTopology) add("preserving topology");
    if (dropSmall) add("dropping small rings");
    return text;
}

// Works in two passes: the loop turns arguments into fields and checks each value by itself, then
// the code after it checks the combinations. Rules that involve two options belong in the second
// part, because options may come in any order. A repeated option replaces its earlier value,
// except --layer, --oo, --lco and --dsco, which collect theirs.
Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    // hardware_concurrency may return 0 when the number is not known; the max keeps at least one
    // thread.
    options.threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> positional;
    // Kept as text until the loop is over, so that an unknown name is reported only after the
    // command line's form has been checked.
    std::string algorithmName = std::string(kDefaultAlgorithm);
    // One Parameter bit each, set beside the matching field; the checks below compare this mask
    // with the algorithm's accepts and needs. --keep has no bit here and is tested through its
    // optional.
    unsigned given = 0;  // the algorithm parameters named on the command line

    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // A lone "-" is shorter than two characters and so counts as a file name, which is how
        // standard input and output get through. After "--" even a name that starts with a dash is
        // positional.
        if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        // Kept for error messages, so that someone who typed -t reads about '-t' and not
        // '--tolerance'.
        const std::string spelt = argument;
        for (const auto& [shortForm, longForm] : kShortOptions) {
            // The whole argument has to match, so a short form takes its value from the next
            // argument: "-t 5" works, "-t=5" and "-t5" do not match and are refused as unknown.
            if (argument == shortForm) {
                argument = std::string(longForm);
                break;
            }
        }
        // Known short forms are long ones by now, so a single dash here means an unknown option.
        // Index 1 exists because shorter arguments were taken as positional above.
        if (argument[1] != '-') UnknownOption(argument);

        std::string name = argument;
        std::optional<std::string> value;
        // Splits at the first equals sign only, so the value may contain more of them:
        // "--oo=NAME=VALUE" gives the name "--oo" and the value "NAME=VALUE".
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const bool takesValue = std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end();
        const bool isFlag = std::find(kFlagOptions.begin(), kFlagOptions.end(), name) != kFlagOptions.end();
        if (!takesValue && !isFlag) UnknownOption(name);
        // Tests whether a value is present, not whether it has text, so "--quiet=" is refused too.
        if (isFlag && value) throw UsageError(Quoted(name) + " takes no value");
        // The next argument is taken whatever it looks like. "--stats -" depends on that, and
        // "--tolerance -5" reaches ParseDistance, which names the real mistake. The ++i keeps the
        // loop from reading the value again as an argument.
        if (takesValue && !value) {
            if (i + 1 >= arguments.size()) throw UsageError(Quoted(spelt) + " needs a value");
            value = arguments[++i];
        }
        // Wants a non-empty name before the equals sign: "=x" is refused, "NAME=" passes with an
        // empty value. front() is only reached once an equals sign has been found, so the string
        // is not empty there.
        const auto nameValue = [&] {
            if (value->find('=') == std::string::npos || value->front() == '=') {
                throw UsageError(spelt + " " + Quoted(*value) + ": must be NAME=VALUE");
            }
            return *value;
        };

        // In the branches that read *value it is set, because the code above has filled it or
        // thrown for every name in kValueOptions. Where a parameter is parsed, its bit is added
        // after the comma, so a branch that sets a field without its bit would escape the checks
        // on accepts and needs.
        if (name == "--help")
            options.help = true;
        else if (name == "--version")
            options.version = true;
        else if (name == "--quiet")
            options.quiet = true;
        else if (name == "--no-warnings")
            options.noWarnings = true;
        else if (name == "--dry-run")
            options.dryRun = true;
        else if (name == "--layer")
            options.layers.push_back(*value);
        else if (name == "--where")
            options.where = *value;
        else if (name == "--sql")
            options.sql = *value;
        else if (name == "--oo")
            options.openOptions.push_back(nameValue());
        else if (name == "--lco")
            options.layerOptions.push_back(nameValue());
        else if (name == "--dsco")
            options.datasetOptions.push_back(nameValue());
        else if (name == "--t-srs")
            options.targetSrs = *value;
        else if (name == "--s-srs")
            options.sourceSrs = *value;
        else if (name == "--overwrite")
            options.overwrite = true;
        else if (name == "--drop-small")
            options.dropSmall = true;
        else if (name == "--preserve-topology")
            options.preserveTopology = true;
        else if (name == "--algorithm")
            algorithmName = *value;
        else if (name == "--tolerance")
            options.tolerance = ParseDistance(name, *value), given |= kTolerance;
        else if (name == "--min-tolerance")
            options.minTolerance = ParseDistance(name, *value), given |= kMinTolerance;
        else if (name == "--max-tolerance")
            options.maxTolerance = ParseDistance(name, *value), given |= kMaxTolerance;
        else if (name == "--look-ahead")
            options.lookAhead = ParseCount(name, *value, 1), given |= kLookAhead;
        else if (name == "--repeat")
            options.repeat = ParseCount(name, *value, 1), given |= kRepeat;
        else if (name == "--n")
            options.n = ParseCount(name, *value, 1), given |= kN;
        else if (name == "--keep")
            options.keep = ParseKeep(*value);
        else if (name == "--threads")
            options.threads = ParseCount(name, *value, 1);
        else if (name == "--format")
            options.format = *value;
        else if (name == "--stats")
            options.stats = *value;
        else if (name == "--dimensions") {
            // Compared as text, so "3.0" and "03" are refused as well.
            if (*value != "2" && *value != "3") throw UsageError("--dimensions " + Quoted(*value) + ": must be 2 or 3");
            options.dimensions = *value == "3" ? 3 : 2;
        }
    }
    // Returns before the checks on files and algorithm, so --help works without IN. Mistakes found
    // inside the loop, such as an unknown option, are still thrown first. algorithm is null in
    // this result.
    if (options.help || options.version) return options;

    // --dry-run writes nothing, so it needs no OUT (one names the format the run would write)
    if (positional.empty()) throw UsageError(options.dryRun ? "missing IN" : "missing IN and OUT");
    if (positional.size() < 2 && !options.dryRun) throw UsageError("missing OUT");
    if (positional.size() > 2) throw UsageError("unexpected argument " + Quoted(positional[2]) + " after IN and OUT");
    options.in = positional[0];
    if (positional.size() == 2) options.out = positional[1];
    // A statement already determines the one layer to be read, so a choice of layers beside it
    // would have no clear meaning.
    if (!options.sql.empty() && !options.layers.empty()) throw UsageError("--sql and --layer exclude each other");
    if (!options.sql.empty() && !options.where.empty()) {
        throw UsageError("--sql and --where exclude each other (put the condition in the statement)");
    }

    // Gives null for an unknown name, which has to be handled before the reference below is made
    // from the pointer.
    options.algorithm = FindAlgorithm(algorithmName);
    if (!options.algorithm) {
        std::string names;
        for (const Algorithm& a : Algorithms()) names += (names.empty() ? "" : ", ") + std::string(a.name);
        throw UsageError("--algorithm " + Quoted(algorithmName) + ": unknown; one of " + names);
    }
    const Algorithm& algorithm = *options.algorithm;
    const std::string named = std::string(algorithm.name);
    // Applies with --keep too: an algorithm without byTolerance is refused however its amount is
    // given. HelpText marks the same ones as not in this build.
    if (!algorithm.byTolerance) {
        throw UsageError(named + " is not in this build of lomir-simplify: it waits for " +
                         std::string(algorithm.awaits));
    }
    // Visits the parameters one bit at a time. It relies on each Parameter being a single bit and
    // kN being the highest; a new one above kN would be skipped here and in the two loops below
    // unless their limit moves with it.
    for (unsigned bit = 1; bit <= kN; bit <<= 1) {
        if ((given & bit) && !(algorithm.accepts & bit)) {
            throw UsageError(std::string(OptionName(static_cast<Parameter>(bit))) + " does not apply to " + named);
        }
    }
    if (options.preserveTopology) {
        // lomir::SimplifyPreservingTopology is Douglas-Peucker at a tolerance, in x and y
        if (algorithm.name != "douglas-peucker" && algorithm.name != "douglas-peucker-classic") {
            throw UsageError("--preserve-topology works with douglas-peucker and douglas-peucker-classic, not " +
                             named);
        }
        // This mode works from a tolerance, and --keep would take the tolerance's place.
        if (options.keep) throw UsageError("--preserve-topology and --keep exclude each other");
        if (options.dimensions == 3) throw UsageError("--preserve-topology works in x, y: not with --dimensions 3");
    }
    // --keep stands in for the parameters the algorithm needs, so the two branches are opposites:
    // with it none of the needed ones may be given, without it all of them must be.
    if (options.keep) {
        for (unsigned bit = 1; bit <= kN; bit <<= 1) {
            // Only needed parameters clash with --keep. One that the algorithm accepts but does
            // not need has its bit in given and not in needs, so the result is 0 and it may be
            // combined.
            if (given & algorithm.needs & bit) {
                throw UsageError("--keep and " + std::string(OptionName(static_cast<Parameter>(bit))) +
                                 " exclude each other");
            }
        }
        // The two forms of --keep depend on different abilities: a percentage needs the
        // algorithm's rank, a count needs byCount. An algorithm can therefore take one form and
        // refuse the other.
        if (options.keep->share && !algorithm.rank) {
            throw UsageError("--keep " + FormatNumber(options.keep->percent) + "% with " + named +
                             " needs its vertex ranks (" + std::string(algorithm.rankAwaits) + "), not in this build");
        }
        if (!options.keep->share && !algorithm.byCount) throw UsageError("--keep N does not apply to " + named);
    } else {
        for (unsigned bit = 1; bit <= kN; bit <<= 1) {
            // Reports the first needed parameter that is absent, in bit order. The hint about
            // --keep is added if the algorithm supports at least one of its forms.
            if ((algorithm.needs & bit) && !(given & bit)) {
                throw UsageError(named + " needs " + std::string(OptionName(static_cast<Parameter>(bit))) +
                                 (algorithm.byCount || algorithm.rank ? " (or --keep)" : ""));
            }
        }
    }
    // From here on callers can rely on a set algorithm, on an OUT unless this is a dry run, and on
    // either --keep or every needed parameter being present.
    return options;
}

// Put together at run time because the default name and the table of algorithms come from the same
// data that ParseOptions uses; the remaining text is fixed and has to be edited by hand when an
// option or a limit changes.
std::string HelpText() {
    std::ostringstream s;
    s << "Usage: lomir-simplify IN OUT [options]\n"
         "       lomir-simplify IN --dry-run [options]\n"
         "\n"
         "Simplifies the lines and polygon rings of a vector file and writes the result to OUT.\n"
         "Reads every vector format GDAL reads (GeoJSON, Shapefile, GeoPackage, GPX, FlatGeobuf, CSV\n"
         "with a WKT column, ...). Every feature keeps its attributes, its place in the order, its\n"
         "spatial reference and its geometry type; points and other geometry types pass through\n"
         "unchanged, and Z and M values stay on the points that are kept. IN or OUT may be - for\n"
         "standard input or output.\n"
         "\n"
         "Algorithm:\n"
         "  -a, --algorithm NAME     the routine (default "
      << kDefaultAlgorithm << "):\n";
    // Pads names to 25 columns so the summaries line up: "douglas-peucker" has 15 characters and
    // gets 10 spaces. A name of 25 or more gets one space; the test also keeps the unsigned
    // subtraction from wrapping round to a huge length.
    for (const Algorithm& a : Algorithms()) {
        s << "        " << a.name << std::string(a.name.size() < 25 ? 25 - a.name.size() : 1, ' ') << a.summary
          << (a.byTolerance ? "" : " (not in this build)") << "\n";
    }
    // Percent signs stand single in this text because main prints it with fputs; as a printf
    // format string, "10%" would be misread.
    s << "  -t, --tolerance T        the distance tolerance: a number in the data's units, or metres\n"
         "                           on the ground with a unit (25m, 2km); visvalingam-whyatt removes\n"
         "                           triangles of area up to T squared (T = 25m: 625 square metres)\n"
         "      --min-tolerance T    opheim: the radius around the key and the corridor's half-width\n"
         "      --max-tolerance T    opheim: how far from the key a dropped point may lie\n"
         "      --look-ahead N       lang: the longest window, in points\n"
         "      --repeat N           perpendicular: the most passes (default 1)\n"
         "      --n N                nth-point: keep every N-th point\n"
         "      --keep N             keep N points per feature instead of a tolerance (douglas-peucker,\n"
         "                           douglas-peucker-classic, visvalingam-whyatt); a feature of several\n"
         "                           lines or rings shares N among them by length\n"
         "      --keep P%            keep P percent of the removable vertices (all but the ends of each\n"
         "                           line and 4 points of each ring), chosen by one importance threshold\n"
         "                           across the whole file, as mapshaper's percentage: a large feature\n"
         "                           keeps its detail, a small one sits at its floor (douglas-peucker,\n"
         "                           douglas-peucker-classic: by distance; visvalingam-whyatt: by\n"
         "                           triangle area); IN is read twice (standard input into a temporary\n"
         "                           file first)\n"
         "      --dimensions 2|3     simplify in x, y (default) or in x, y, z; a point without z counts\n"
         "                           as z = 0\n"
         "      --preserve-topology  Douglas-Peucker (without the radial thinning) that keeps a point\n"
         "                           wherever a simplified line or ring would touch or cross itself or\n"
         "                           another part of its feature, or a ring would change sides of another;\n"
         "                           borders that parts share are simplified once, alike in both (features\n"
         "                           are simplified apart, so two can still meet); douglas-peucker and\n"
         "                           douglas-peucker-classic at a tolerance, in x, y\n"
         "      --drop-small         drop a ring that would collapse instead of keeping its smallest form;\n"
         "                           with --keep P% also a line none of whose inner vertices reaches the\n"
         "                           threshold; a polygon whose outer ring goes, goes whole\n"
         "\n"
         "Input and output (GDAL's options, spelt as ogr2ogr spells them):\n"
         "  -f, --format NAME        the GDAL driver to write (GPKG, GeoJSON, \"ESRI Shapefile\", ...);\n"
         "                           default: from OUT's extension; GeoJSON on standard output\n"
         "      --layer NAME         a layer of IN to read (repeat for several; default: every one); a\n"
         "                           format of one layer (GeoJSON, Shapefile, CSV, FlatGeobuf) takes the\n"
         "                           one layer of IN that has features, or names them all in its error\n"
         "  -where, --where EXPR     read only the features that match the attribute filter EXPR\n"
         "  -sql, --sql STATEMENT    read the one layer the SQL statement returns\n"
         "  -oo, --oo NAME=VALUE     an open option of IN's driver (repeatable)\n"
         "  -lco, --lco NAME=VALUE   a layer creation option of OUT's driver (repeatable)\n"
         "  -dsco, --dsco NAME=VALUE a dataset creation option of OUT's driver (repeatable)\n"
         "  -t_srs, --t-srs SRS      reproject to SRS (EPSG:3857, a WKT or PROJ string) first, and\n"
         "                           simplify there: a tolerance without a unit is in SRS's units\n"
         "  -s_srs, --s-srs SRS      IN's spatial reference, in place of the one it states or lacks\n"
         "      --overwrite          replace an existing OUT (and --stats file), with every side file\n"
         "                           of the dataset it replaces\n"
         "      --stats FILE.json    write the summary as JSON to FILE.json (- for standard output)\n"
         "      --dry-run            read and simplify, print the summary, write nothing (OUT may be\n"
         "                           left out)\n"
         "      --threads N          simplify on N threads (default: one per processor); reading and\n"
         "                           writing have a thread each beside them\n"
         "  -q, --quiet              no progress bar and no summary\n"
         "      --no-warnings        no warnings (about the data: parts dropped, floors hit; and GDAL's);\n"
         "                           --quiet leaves them on\n"
         "  -h, --help               this text\n"
         "      --version            the version of lomir-simplify\n"
         "\n"
         "Rings stay rings: a polygon ring is never written with fewer than 4 points and stays closed.\n"
         "At a tolerance a ring is simplified as a ring, the same whichever vertex it starts at: the\n"
         "routine runs on its two halves between the vertex where its smallest rotation starts and the\n"
         "vertex farthest from that, and the ring is written from its kept point that comes first in the\n"
         "input. A ring that would collapse keeps its smallest form (those two vertices and the point\n"
         "farthest from the line through them), or with --drop-small is dropped; a dropped outer ring\n"
         "takes its holes along, and a feature whose parts are all dropped keeps its attributes with an\n"
         "empty geometry. The summary counts both, and its largest error counts a dropped part as the\n"
         "largest distance of its points from its first one. A run that would leave a layer with no\n"
         "feature that has a geometry fails and writes nothing.\n"
         "\n"
         "Distances in metres are metres on the ground on every reference. On longitude/latitude a\n"
         "tolerance with a unit is applied on a local plane for each feature, scaled by the ellipsoid's\n"
         "radii of curvature at its middle latitude. Distances are exact at that latitude; elsewhere\n"
         "east-west distances are off by a share of about tan(latitude) times the half north-south\n"
         "extent in radians: 0.1% for a feature 10 km tall at 60 degrees, 1.5% for 100 km, 8% for\n"
         "600 km. Lines across the antimeridian or a pole are not handled. On a projected reference\n"
         "(EPSG:3857, UTM, ...) each feature's map coordinates are scaled by the projection's local\n"
         "scale at its middle (PROJ's scale factors; the smaller one where they differ by direction),\n"
         "so 1km is 1,000 m on the ground, not 1,000 map units. Data without a spatial reference, or\n"
         "with one that has no linear unit, refuses a unit. A bare number is always in the data's units\n"
         "(degrees on longitude/latitude).\n"
         "\n"
         "GPX: the track_points and route_points layers (and copies of them in other formats) keep the\n"
         "vertices their tracks and routes keep, each with its elevation, time and extensions; written\n"
         "to GPX, a track is written from them (its name with it). CSV's WKT and GPX's coordinates are\n"
         "written in the shortest form that reads back exactly. A Shapefile written from UTF-8 text is\n"
         "UTF-8 (ENCODING=UTF-8, with a .cpg). GeoJSON features of a repeated id get new ids in a\n"
         "format that needs them unique, with a warning, as ogr2ogr gives.\n"
         "\n"
         "Validity: every routine keeps a subset of each line's or ring's points, in order, so without\n"
         "--preserve-topology a simplified ring can cross itself or another ring of its polygon, and a\n"
         "hole can leave its shell, where the input had none of that. With it, no polygon becomes\n"
         "invalid that was valid. Neighbouring features are simplified apart either way and can\n"
         "overlap or part.\n"
         "\n"
         "Never damages a file: OUT is written in a hidden folder beside it (with a lock and the host\n"
         "name, so that a later run on the same host removes the folder of a run that was killed) and\n"
         "renamed when the run succeeded; a failed or interrupted run leaves no OUT and IN is only\n"
         "read. A FIFO or a device as OUT is refused: write to - instead. Standard output cannot be\n"
         "made atomic: when a run that writes to - fails, it says so and exits non-zero, and what\n"
         "reached standard output is incomplete. A feature with NaN or infinite coordinates is\n"
         "written unchanged and counted as skipped.\n"
         "\n"
         "Exit status: 0 success, 1 failure (no OUT written), 2 bad command line, 128 + the signal\n"
         "when interrupted (130 for Ctrl-C; no OUT written).\n"
         "\n"
         "Examples:\n"
         "  lomir-simplify coast.gpkg coast-10m.gpkg --tolerance 10m\n"
         "  lomir-simplify coast.shp coast-10.shp --keep 10% --drop-small\n"
         "  lomir-simplify walk.gpx walk-thin.gpx --algorithm radial --tolerance 5m\n"
         "  lomir-simplify roads.gpkg roads.geojson --layer roads -where \"class = 'main'\" -t 25m\n"
         "  lomir-simplify roads.shp roads.geojson --keep 20 --stats roads.json\n"
         "  lomir-simplify tiles.gpkg tiles-3857.gpkg -t_srs EPSG:3857 --tolerance 1km\n"
         "  curl -s https://example.invalid/x.geojson | lomir-simplify - - -t 100m > x-100m.geojson\n"
         "  lomir-simplify big.gpkg --dry-run --keep 5%\n";
    return s.str();
}

}  // namespace lomir::cli
