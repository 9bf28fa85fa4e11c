// SPDX-License-Identifier: MIT
// GeoJSON to GeoJSON without GDAL: the FeatureCollection is read as a stream, each feature parsed
// with simdjson and its coordinates with std::from_chars, and written back byte for byte except
// the coordinate arrays of the simplified lines and rings, which keep the kept positions' own
// text (so every coordinate survives exactly as it was written).
#include <cpl_vsi.h>
#include <fcntl.h>
#include <ogr_spatialref.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "errors.h"
#include "output.h"
#include "pipeline.h"
#include "run.h"

namespace lomir::cli {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// kOther stands for a point type, a geometry collection, or a null or absent geometry. Such a
// feature gets no parts, so it passes through as its original text.
enum class GeometryType { kOther, kLineString, kMultiLineString, kPolygon, kMultiPolygon };

// A half-open range of offsets. Offsets are used instead of pointers because the read buffer may
// move when it grows, and because a batch's text starts as a copy of the buffer's head, so the
// same numbers hold in both.
struct Span {
    std::size_t begin = 0, end = 0;
};

struct JsonFeature {
    Span text;  // the feature's object in the batch text
    GeometryType type = GeometryType::kOther;
    Span coordinates;    // the "coordinates" array, when the geometry is simplified
    std::string edited;  // the feature's new text, when it changed
    bool changed = false;
    bool hasGeometry = false;  // a geometry that is not null
};

// A batch of the input's text, cut after a feature; every byte outside the features' coordinate
// arrays is written back as it was.
struct JsonBatch : Batch {
    std::vector<char> text;  // padded for simdjson
    // Kept apart from text.size(), which also counts the padding that must not reach the output.
    std::size_t size = 0;    // bytes of input text
    std::vector<JsonFeature> features;
    std::vector<Span> partArrays;  // per part: its array's '[' and one past its ']'
    // Runs parallel to the points in coords: entry i is the text of point i, from its '[' to one
    // past its ']'.
    std::vector<Span> positions;   // per point: its position's text

    std::string_view Text(std::size_t begin, std::size_t end) const { return {text.data() + begin, end - begin}; }

    // the text of part p with its kept positions, each preceded by the separator it had
    void AppendPart(std::string& out, std::size_t p) const {
        // The indices from Kept(p) count from the part's own first point; adding `first` turns
        // them into indices of `positions`.
        const std::size_t first = offsets[p], n = PartPoints(p), count = keptCount[p];
        const Span array = partArrays[p];
        // With every position kept, the array is copied in one piece. An empty array with no kept
        // points also leaves here, so `first + n - 1` below has at least one point to refer to.
        if (count == n) {
            out.append(Text(array.begin, array.end));
            return;
        }
        const std::size_t* k = Kept(p);
        // Copies the '[' and any white space after it. For "[ [0,0], [1,1], [2,2] ]" with points 0
        // and 2 kept, this gives "[ ", the loop adds "[0,0]", then ", " and "[2,2]", and the last
        // append adds " ]".
        out.append(Text(array.begin, positions[first].begin));
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = first + k[i];
            // The separator comes from just before this position in the source, even if its
            // neighbour there was removed; so exactly one comma stands between two kept positions.
            if (i > 0) out.append(Text(positions[at - 1].end, positions[at].begin));
            out.append(Text(positions[at].begin, positions[at].end));
        }
        // The tail starts after the part's last source position, kept or not, so a removed last
        // point leaves no comma behind.
        out.append(Text(positions[first + n - 1].end, array.end));
    }

    // Builds the new text of feature f from the decisions in `dropped` and `keptCount`. It writes
    // to features[f] alone and reads the rest of the batch. Without a change, `edited` stays empty
    // and the sink copies the original text.
    void Finish(std::size_t f) override {
        JsonFeature& feature = features[f];
        const std::size_t firstPart = featureParts[f], lastPart = featureParts[f + 1];
        bool changed = false, anyDropped = false;
        for (std::size_t p = firstPart; p < lastPart; ++p) {
            changed = changed || dropped[p] || keptCount[p] < PartPoints(p);
            anyDropped = anyDropped || dropped[p];
        }
        if (skipped[f] || !changed) return;
        std::string& out = feature.edited;
        // The new text is made of pieces of the old one, with the same or fewer brackets and
        // commas, so the original length is enough.
        out.reserve(feature.text.end - feature.text.begin);
        out.append(Text(feature.text.begin, feature.coordinates.begin));
        if (!anyDropped) {
            // each changed part in place, everything around it as it was
            std::size_t at = feature.coordinates.begin;
            // Parts stand in text order, so `at` moves forward only. The gaps copied between them
            // carry the commas, white space and polygon brackets.
            for (std::size_t p = firstPart; p < lastPart; ++p) {
                out.append(Text(at, partArrays[p].begin));
                AppendPart(out, p);
                at = partArrays[p].end;
            }
            out.append(Text(at, feature.coordinates.end));
        } else {
            // dropped rings: the coordinates written anew around the parts that stay
            const bool multi = feature.type == GeometryType::kMultiPolygon;
            // The gaps cannot be copied here, since they hold brackets and commas that belong to
            // dropped rings. For two polygons, the first with its outer ring dropped and the
            // second with its hole dropped, the loop writes "[[" and the second outer ring, then
            // "]]" closes it.
            out += '[';
            bool firstPolygon = true, inPolygon = false, firstRing = true;
            for (std::size_t p = firstPart; p < lastPart; ++p) {
                // There is no list of polygons to follow: an outer ring marks the start of a new
                // one, so it also closes the one before.
                if (kinds[p] == PartKind::kOuterRing) {
                    if (inPolygon && multi) out += ']';
                    inPolygon = false;
                    // inPolygon stays false after a dropped outer ring, so the holes that follow
                    // are left out too, even those not marked as dropped themselves.
                    if (dropped[p]) continue;
                    if (multi) {
                        if (!firstPolygon) out += ',';
                        out += '[';
                    }
                    // Set only once a polygon is really written, so polygons dropped at the start
                    // do not cause a leading comma.
                    firstPolygon = false;
                    inPolygon = true;
                    firstRing = true;
                }
                if (dropped[p] || !inPolygon) continue;
                if (!firstRing) out += ',';
                AppendPart(out, p);
                firstRing = false;
            }
            // The last polygon has no outer ring after it to close it. If every polygon was
            // dropped, nothing is open and the result is "[]".
            if (inPolygon && multi) out += ']';
            out += ']';
        }
        out.append(Text(feature.coordinates.end, feature.text.end));
        feature.changed = true;
    }
};

// reads the numbers and arrays of a "coordinates" value into the batch
class CoordinateParser {
public:
    // Offsets are absolute in the batch's text, so the recorded spans need no shifting.
    // `nonFinite` is only ever raised here; the caller must set it to false first.
    CoordinateParser(JsonBatch& batch, const char* text, std::size_t begin, std::size_t end, bool& nonFinite)
        : batch_(batch), text_(text), at_(begin), end_(end), nonFinite_(nonFinite) {}

    // depth: 1 for a line's positions, 2 for lines or rings, 3 for polygons
    void Parse(int depth, GeometryType type) {
        SkipSpace();
        // SkipSpace has run, so this is the offset of '[' itself, which Part needs for the span of
        // the whole array.
        const std::size_t open = at_;
        Expect('[');
        if (depth == 1) {
            Part(PartKind::kLine, open);
            return;
        }
        // An empty array of lines, rings or polygons is accepted and adds no parts. An empty line
        // or ring is different: Part records it with zero points.
        if (Peek() == ']') {
            ++at_;
            return;
        }
        for (;;) {
            if (depth == 2) {
                const bool polygon = type == GeometryType::kPolygon || type == GeometryType::kMultiPolygon;
                // Set anew on each call. As depth 3 calls Parse(2) once per polygon,
                // [[r1,r2],[r3]] becomes outer, inner, outer.
                bool firstRing = true;
                // a list of parts
                for (;;) {
                    SkipSpace();
                    const std::size_t open = at_;
                    Expect('[');
                    Part(polygon ? (firstRing ? PartKind::kOuterRing : PartKind::kInnerRing) : PartKind::kLine, open);
                    firstRing = false;
                    if (!Next()) return;
                }
            }
            // depth 3: a list of polygons
            for (;;) {
                SkipSpace();
                Parse(2, type);
                if (!Next()) return;
            }
        }
    }

    // Called after Parse, which stops behind the matching ']'. Anything but white space left in
    // the span means the brackets did not nest to the depth of the geometry's type.
    void Finish() {
        SkipSpace();
        if (at_ != end_) Corrupt("unexpected text after the coordinates");
    }

private:
    // GeoJsonSource::Parse catches this and turns it into a Failure that names the feature.
    [[noreturn]] void Corrupt(const std::string& what) { throw std::invalid_argument(what); }

    void SkipSpace() {
        while (at_ < end_ && IsSpace(text_[at_])) ++at_;
    }
    // The '\0' at the end matches none of the characters the callers look for, so text that runs
    // out ends in Corrupt.
    char Peek() {
        SkipSpace();
        return at_ < end_ ? text_[at_] : '\0';
    }
    void Expect(char c) {
        if (Peek() != c) Corrupt(std::string("expected '") + c + "' in the coordinates");
        ++at_;
    }
    // after an element: true at ',', false at ']'
    bool Next() {
        const char c = Peek();
        // Stepping ahead before the test is harmless at the end of the text: '\0' is neither ','
        // nor ']', so Corrupt throws before at_ is used again.
        ++at_;
        if (c == ',') return true;
        if (c == ']') return false;
        Corrupt("expected ',' or ']' in the coordinates");
    }

    // the positions of one line or ring, its '[' at `open` already read
    void Part(PartKind kind, std::size_t open) {
        std::size_t points = 0;
        // Taken before any coordinate is pushed, so it is the number of points ahead of this part.
        const std::size_t firstPoint = batch_.Points();
        const unsigned dim = batch_.dim;
        batch_.kinds.push_back(kind);
        // A placeholder for the part's end, corrected below once its points are counted. The
        // part's start is the entry before it.
        batch_.offsets.push_back(firstPoint);
        if (Peek() != ']') {
            for (;;) {
                SkipSpace();
                const std::size_t begin = at_;
                Expect('[');
                // A missing third number counts as 0: with dim 3, [1,2] is stored as (1, 2, 0).
                // The array has three entries, so dim must not exceed 3.
                double values[3] = {0.0, 0.0, 0.0};
                int count = 0;
                for (;;) {
                    const double v = Number();
                    // Numbers after the third must still parse, but they are not stored. They
                    // survive in the output because a kept position is copied as text.
                    if (count < 3) values[count] = v;
                    ++count;
                    if (!Next()) break;
                }
                if (count < 2) Corrupt("a position with fewer than 2 numbers");
                batch_.positions.push_back({begin, at_});
                for (unsigned d = 0; d < dim; ++d) batch_.coords.push_back(values[d]);
                // Looks only at the numbers in use: with dim 2, an infinite height does not mark
                // the feature.
                for (unsigned d = 0; d < dim; ++d) nonFinite_ = nonFinite_ || !std::isfinite(values[d]);
                ++points;
                if (!Next()) break;
            }
        } else {
            // An empty line or ring: takes its ']' here, as Next does for the others.
            ++at_;
        }
        batch_.offsets.back() = firstPoint + points;
        // One entry per part, in step with `kinds`; JsonBatch indexes both by the same part
        // number.
        batch_.partArrays.push_back({open, at_});
    }

    // Takes the number at at_ and leaves at_ just behind it. Unlike strtod, std::from_chars
    // ignores the locale, so '.' is the decimal point whatever the environment says.
    double Number() {
        SkipSpace();
        const char* p = text_ + at_;
        const char* end = text_ + end_;
        if (p < end && (*p == '-' || (*p >= '0' && *p <= '9'))) {
            double value = 0.0;
            const auto [stop, error] = std::from_chars(p, end, value);
            if (error == std::errc() && stop != p) {
                at_ = static_cast<std::size_t>(stop - text_);
                return value;
            }
            // from_chars leaves `value` untouched in this case, so strtod decides: 1e999 becomes
            // infinite, which later marks the feature as non-finite, while 1e-999 becomes 0.
            // strtod needs a terminated string, hence the copy.
            if (error == std::errc::result_out_of_range) {
                // beyond double's range: infinite, or towards 0
                const std::string token(p, static_cast<std::size_t>(stop - p));
                at_ = static_cast<std::size_t>(stop - text_);
                return std::strtod(token.c_str(), nullptr);
            }
        }
        // the non-standard NaN and Infinity some writers produce
        for (const std::string_view word : {"NaN", "Infinity", "-Infinity", "nan", "inf", "-inf"}) {
            // The length test comes first so that the comparison does not run beyond the
            // coordinates.
            if (static_cast<std::size_t>(end - p) >= word.size() && std::string_view(p, word.size()) == word) {
                at_ += word.size();
                return word[0] == '-' ? -INFINITY : (word[0] == 'N' || word[0] == 'n' ? NAN : INFINITY);
            }
        }
        Corrupt("expected a number in the coordinates");
    }

    JsonBatch& batch_;
    const char* text_;
    std::size_t at_, end_;
    bool& nonFinite_;
};

constexpr std::size_t kReadChunk = 1 << 20;
// Checked after a whole feature, so a batch can exceed this by most of a feature, and a feature
// larger than the limit still fits in one batch.
constexpr std::size_t kBatchBytes = 4 << 20;
constexpr std::size_t kBatchFeatures = 4096;

// Scans one JSON value at a time, resuming where it stopped when the buffer ran out.
struct ValueScan {
    // Counts open objects and arrays together. Brackets inside strings are not counted, because
    // the string branch handles those characters first.
    int depth = 0;
    // Kept between calls to Run, so a chunk may end anywhere, even between a backslash and the
    // character it escapes.
    bool inString = false, escape = false, started = false;

    // true when the value that starts at or after `pos` ends; `pos` is then one past it
    bool Run(const char* text, std::size_t size, std::size_t& pos, bool atEnd) {
        while (pos < size) {
            const char c = text[pos];
            if (inString) {
                // Moved on before the tests, so `pos` is already past the closing quote when a
                // string that is the whole value ends.
                ++pos;
                if (escape)
                    escape = false;
                else if (c == '\\')
                    escape = true;
                else if (c == '"') {
                    inString = false;
                    if (depth == 0) return true;
                }
                continue;
            }
            // White space is skipped only ahead of the value; once started, white space at depth 0
            // ends it.
            if (!started) {
                if (IsSpace(c)) {
                    ++pos;
                    continue;
                }
                started = true;
            }
            if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth < 0) throw std::invalid_argument(std::string("unexpected '") + c + "'");
                if (depth == 0) {
                    ++pos;
                    return true;
                }
            } else if (depth == 0 && (c == ',' || IsSpace(c))) {
                // `pos` stays on the comma or space, because the caller still has to read the
                // delimiter.
                return true;  // the end of a number, true, false or null
            }
            ++pos;
        }
        // False asks for more text. Only at the end of the input may a bare scalar end without a
        // delimiter, as more digits could otherwise follow in the next chunk.
        return atEnd && started && depth == 0 && !inString;
    }
};

// A state machine over the top-level object. Step moves pos_ ahead through buffer_ and notes each
// feature's span; Next repeats it until a batch is full, and Cut copies the head of the buffer
// into a batch, parses its features and moves the rest down. Record or Replay must be called
// before the first feature is read, and ReadHeader before Crs.
class GeoJsonSource : public BatchSource {
public:
    // `path` a file, or /vsistdin/ (read through GDAL, which keeps the bytes it looked at);
    // `name` is IN as the user gave it
    GeoJsonSource(const std::string& path, const std::string& name, unsigned dim) : path_(name), dim_(dim) {
        if (path.rfind("/vsi", 0) == 0) {
            vsi_ = VSIFOpenL(path.c_str(), "rb");
            if (!vsi_) throw Failure(name + ": cannot be read");
        } else {
            fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) throw Failure(name + ": cannot be read: " + std::strerror(errno));
            struct stat st;
            // Stays 0 if the size is unknown, as it does for input through GDAL; Fraction then
            // reports -1.
            if (fstat(fd_, &st) == 0) fileSize_ = static_cast<std::size_t>(st.st_size);
        }
        buffer_.resize(kReadChunk + simdjson::SIMDJSON_PADDING);
    }
    ~GeoJsonSource() override {
        if (fd_ >= 0) close(fd_);
        if (vsi_) VSIFCloseL(vsi_);
    }

    /// Records where each feature ends (a first pass), or takes that from a first pass's record
    /// instead of scanning the features again (a second pass).
    void Record(std::vector<std::size_t>* ends) { record_ = ends; }
    // Both lists are borrowed, so they must outlive the reader.
    void Replay(const std::vector<std::size_t>* ends) { replay_ = ends; }

    /// The "crs" member's text, when one stands before the features.
    const std::string& Crs() const { return crs_; }

    /// Reads the members before the features (to know the spatial reference).
    void ReadHeader() {
        while (phase_ != Phase::kFeatures && phase_ != Phase::kDone) Step();
    }

    std::unique_ptr<Batch> Next() override {
        // Done alone is not the end: the text after the last feature may still be in the buffer
        // and has to be written.
        if (phase_ == Phase::kDone && size_ == 0) return nullptr;
        // Whichever limit is met first ends the batch. With 5000 small features, the first batch
        // holds 4096 and the second the other 904 and the closing text.
        while (phase_ != Phase::kDone && (cutFeatures_ < kBatchFeatures && (cut_ < kBatchBytes || cutFeatures_ == 0))) {
            Step();
        }
        // The end of the input was reached, so everything left goes out, including white space
        // after the last brace.
        if (phase_ == Phase::kDone) cut_ = size_;
        return Cut();
    }

    double Fraction() const override {
        return fileSize_ ? static_cast<double>(read_.load(std::memory_order_relaxed)) / static_cast<double>(fileSize_)
                         : -1.0;
    }

private:
    enum class Phase { kStart, kMember, kAfterMember, kFeatures, kInFeature, kAfterTop, kDone };

    [[noreturn]] void Malformed(const std::string& what) const {
        // consumed_ counts the bytes already moved out of the buffer, so the sum is an offset in
        // the whole input.
        throw Failure(path_ + ": not valid GeoJSON at byte " + std::to_string(consumed_ + pos_) + ": " + what);
    }

    // more input; false at the end of the file
    bool Fill() {
        if (atEnd_) return false;
        // Leaves room for a full chunk and the padding. At least doubling keeps the copying cheap
        // when one feature spans many chunks. The buffer may move here, so no pointer into it may
        // be held across Fill.
        if (buffer_.size() < size_ + kReadChunk + simdjson::SIMDJSON_PADDING) {
            buffer_.resize(std::max(buffer_.size() * 2, size_ + kReadChunk + simdjson::SIMDJSON_PADDING));
        }
        ssize_t got;
        if (vsi_) {
            got = static_cast<ssize_t>(VSIFReadL(buffer_.data() + size_, 1, kReadChunk, vsi_));
            // VSIFReadL has no separate value for an interrupted read, so a 0 is checked for that
            // before it is taken as the end of the file.
            if (got == 0 && Interrupted()) ThrowInterrupted();
        } else {
            // A signal that is no request to stop just repeats the read.
            do {
                got = read(fd_, buffer_.data() + size_, kReadChunk);
            } while (got < 0 && errno == EINTR && !Interrupted());
            if (got < 0 && Interrupted()) ThrowInterrupted();
        }
        if (got < 0) throw Failure(path_ + ": cannot be read: " + std::strerror(errno));
        if (got == 0) {
            atEnd_ = true;
            return false;
        }
        size_ += static_cast<std::size_t>(got);
        return true;
    }

    // the next character that is not white space, without taking it; '\0' at the end
    char Peek() {
        // White space can run over several chunks, so the search goes on after each Fill.
        for (;;) {
            while (pos_ < size_ && IsSpace(buffer_[pos_])) ++pos_;
            if (pos_ < size_) return buffer_[pos_];
            if (!Fill()) return '\0';
        }
    }

    void ScanValue(Span* where) {
        ValueScan scan;
        // Skips white space so that `begin` is the value's first character.
        Peek();
        const std::size_t begin = pos_;
        try {
            while (!scan.Run(buffer_.data(), size_, pos_, atEnd_)) {
                // When no more input comes, one last try with atEnd set lets a bare scalar end
                // there. Otherwise the scan goes on from pos_ with its state, without reading the
                // value's earlier bytes again.
                if (!Fill() && !scan.Run(buffer_.data(), size_, pos_, true)) Malformed("unexpected end of file");
            }
        } catch (const std::invalid_argument& e) {
            Malformed(e.what());
        }
        if (where) *where = {begin, pos_};
    }

    void Step() {
        switch (phase_) {
            case Phase::kStart: {
                Peek();
                // The byte order mark is stepped over, not removed: it stays in the buffer and is
                // written back with the first batch.
                if (size_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0 && pos_ == 0) pos_ = 3;
                if (Peek() != '{') Malformed("expected a FeatureCollection object");
                ++pos_;
                phase_ = Phase::kMember;
                firstMember_ = true;
                break;
            }
            case Phase::kMember: {
                // An immediate '}' is allowed only in an empty object; after a comma a member name
                // must follow.
                if (Peek() == '}' && firstMember_) {
                    ++pos_;
                    phase_ = Phase::kAfterTop;
                    break;
                }
                if (Peek() != '"') Malformed("expected a member name");
                Span key;
                ScanValue(&key);
                // Cuts off the two quotes: "type" spans 6 bytes and leaves 4. It is a copy because
                // later reads may move the buffer. Escapes are left as written.
                const std::string name(buffer_.data() + key.begin + 1, key.end - key.begin - 2);
                if (Peek() != ':') Malformed("expected ':' after \"" + name + "\"");
                ++pos_;
                if (name == "features") {
                    if (sawFeatures_) Malformed("a second \"features\" member");
                    sawFeatures_ = true;
                    if (Peek() != '[') Malformed("\"features\" is not an array");
                    ++pos_;
                    phase_ = Phase::kFeatures;
                    firstFeature_ = true;
                    break;
                }
                Span value;
                ScanValue(&value);
                // A "crs" after the features is ignored, since the spatial reference is needed
                // before the first feature is processed.
                if (name == "crs" && !sawFeatures_) crs_.assign(buffer_.data() + value.begin, value.end - value.begin);
                if (name == "type") {
                    // Compared as raw text, quotes included.
                    const std::string type(buffer_.data() + value.begin, value.end - value.begin);
                    if (type != "\"FeatureCollection\"")
                        Malformed("the \"type\" is " + type + ", not \"FeatureCollection\"");
                }
                phase_ = Phase::kAfterMember;
                break;
            }
            case Phase::kAfterMember: {
                const char c = Peek();
                ++pos_;
                if (c == ',') {
                    phase_ = Phase::kMember;
                    firstMember_ = false;
                } else if (c == '}') {
                    phase_ = Phase::kAfterTop;
                } else {
                    // Steps back so that the error gives the offset of the offending character.
                    --pos_;
                    Malformed(c ? "expected ',' or '}'" : "unexpected end of file");
                }
                break;
            }
            case Phase::kFeatures: {
                char c = Peek();
                // Accepted right after '[' or after a feature. After a comma, the test for '{'
                // below rejects it.
                if (c == ']') {
                    ++pos_;
                    phase_ = Phase::kAfterMember;
                    break;
                }
                if (!firstFeature_) {
                    if (c != ',') Malformed(c ? "expected ',' or ']' after a feature" : "unexpected end of file");
                    ++pos_;
                    c = Peek();
                }
                if (c != '{') Malformed(c ? "a feature that is not an object" : "unexpected end of file");
                Span feature;
                if (replay_ && replayed_ < replay_->size()) {
                    // the second pass of --keep P%: where the feature ends is known from the first
                    const std::size_t end = (*replay_)[replayed_++];
                    while (consumed_ + size_ < end) {
                        if (!Fill()) Malformed("unexpected end of file (IN changed between its two readings)");
                    }
                    feature = {pos_, end - consumed_};
                    pos_ = feature.end;
                } else {
                    ScanValue(&feature);
                    // Stored as an absolute offset, because batches move the buffer's start
                    // between features.
                    if (record_) record_->push_back(consumed_ + feature.end);
                }
                spans_.push_back(feature);
                firstFeature_ = false;
                // The cut falls directly behind the feature, so the comma after it opens the next
                // batch's text and no byte is lost or doubled.
                cut_ = pos_;
                cutFeatures_ = spans_.size();
                break;
            }
            case Phase::kAfterTop: {
                const char c = Peek();
                if (c != '\0') Malformed("unexpected text after the FeatureCollection");
                if (!sawFeatures_) Malformed("no \"features\" member");
                phase_ = Phase::kDone;
                break;
            }
            case Phase::kInFeature:
            case Phase::kDone:
                break;
        }
    }

    // the batch of the text up to cut_, whose features are parsed
    std::unique_ptr<Batch> Cut() {
        auto batch = std::make_unique<JsonBatch>();
        batch->dim = dim_;
        batch->size = cut_;
        batch->text.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cut_));
        // simdjson may read a little beyond the end of its input, so the padding must exist even
        // behind the last feature.
        batch->text.resize(cut_ + simdjson::SIMDJSON_PADDING, '\0');
        const std::size_t count = std::min(cutFeatures_, spans_.size());
        // Goes through the features in input order, which the feature numbers and the batch's
        // running offsets depend on. The spans fit the batch's text unshifted, as it starts where
        // the buffer does.
        for (std::size_t i = 0; i < count; ++i) Parse(*batch, spans_[i]);
        // the rest starts the next batch
        std::memmove(buffer_.data(), buffer_.data() + cut_, size_ - cut_);
        // size_, pos_ and the remaining spans go down by cut_ while consumed_ goes up by it, so
        // consumed_ + pos_ still names the same byte of the input.
        size_ -= cut_;
        pos_ -= cut_;
        consumed_ += cut_;
        read_.store(consumed_, std::memory_order_relaxed);
        spans_.erase(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(count));
        for (Span& s : spans_) s.begin -= cut_, s.end -= cut_;
        cut_ = 0;
        cutFeatures_ = 0;
        return batch;
    }

    std::string FeatureName(std::string_view id) const {
        // Numbers start at 1 and run on across batches. The id is shown as raw JSON, so a string
        // id keeps its quotes.
        std::string name = "feature number " + std::to_string(featureNumber_);
        if (!id.empty()) name += " (id " + std::string(id) + ")";
        return name;
    }

    void Parse(JsonBatch& batch, Span span) {
        // Counted before parsing, so an error names the feature at hand.
        ++featureNumber_;
        JsonFeature feature;
        feature.text = span;
        std::string_view id;
        bool nonFinite = false;
        std::string problem;
        try {
            simdjson::ondemand::document doc;
            // The third argument is the room from the feature's start to the end of the padded
            // text. The features behind it serve as its padding, so none has to be copied out. One
            // parser is reused to keep its memory.
            auto error =
                parser_.iterate(batch.text.data() + span.begin, span.end - span.begin, batch.text.size() - span.begin)
                    .get(doc);
            simdjson::ondemand::object object;
            if (!error) error = doc.get_object().get(object);
            if (error) throw std::invalid_argument(simdjson::error_message(error));
            for (auto field : object) {
                std::string_view key;
                if (field.unescaped_key().get(key)) throw std::invalid_argument("a bad member name");
                if (key == "id") {
                    std::string_view raw;
                    if (!field.value().raw_json_token().get(raw)) {
                        while (!raw.empty() && IsSpace(raw.back())) raw.remove_suffix(1);
                        // A view of the batch's text, so it is still valid when an error message
                        // is made after the loop.
                        id = raw;
                    }
                } else if (key == "geometry") {
                    simdjson::ondemand::value value = field.value();
                    simdjson::ondemand::json_type type;
                    if (value.type().get(type)) throw std::invalid_argument("a bad geometry");
                    // A null geometry leaves hasGeometry false, so the feature is not reported to
                    // EndFeature as one with an unsimplified geometry.
                    if (type == simdjson::ondemand::json_type::null) continue;
                    feature.hasGeometry = true;
                    if (type != simdjson::ondemand::json_type::object)
                        throw std::invalid_argument("a geometry that is not an object");
                    ReadGeometry(value.get_object().value(), batch, feature);
                }
            }
        } catch (const std::invalid_argument& e) {
            // The error is kept, not thrown on at once, so that the Failure below can name the
            // feature. An id that stands after the faulty member has not been read by then, and
            // only the number is shown.
            problem = e.what();
        } catch (const simdjson::simdjson_error& e) {
            problem = e.what();
        }
        if (problem.empty() && feature.type != GeometryType::kOther) {
            try {
                // The nesting of the arrays: a LineString lists positions, a MultiLineString or
                // Polygon lists arrays of them, and a MultiPolygon goes one level deeper.
                const int depth = feature.type == GeometryType::kLineString     ? 1
                                  : feature.type == GeometryType::kMultiPolygon ? 3
                                                                                : 2;
                CoordinateParser coordinates(batch, batch.text.data(), feature.coordinates.begin,
                                             feature.coordinates.end, nonFinite);
                coordinates.Parse(depth, feature.type);
                coordinates.Finish();
            } catch (const std::invalid_argument& e) {
                problem = std::string("corrupt geometry: ") + e.what();
            }
        }
        if (!problem.empty()) throw Failure(path_ + ": " + FeatureName(id) + ": " + problem);
        if (nonFinite) {
            // EndFeature has not run yet, so the last entry is this feature's first part. If that
            // is 3 and offsets[3] is 40, `positions` is cut to 40 and `partArrays` to 3, and the
            // next feature's entries line up again.
            const std::size_t firstPart = batch.featureParts.back();
            batch.positions.resize(batch.offsets[firstPart]);
            batch.partArrays.resize(firstPart);
        }
        // The second argument is true for a geometry that is present but of a type not simplified,
        // such as a Point.
        batch.EndFeature(nonFinite, feature.type == GeometryType::kOther && feature.hasGeometry);
        batch.features.push_back(std::move(feature));
    }

    void ReadGeometry(simdjson::ondemand::object geometry, JsonBatch& batch, JsonFeature& feature) {
        (void)batch;
        // Type and coordinates may come in either order, so the loop only collects them and the
        // decision follows after it.
        std::string_view type;
        bool haveType = false, haveCoordinates = false;
        for (auto field : geometry) {
            std::string_view key;
            if (field.unescaped_key().get(key)) throw std::invalid_argument("a bad member name");
            if (key == "type") {
                if (field.value().get_string().get(type))
                    throw std::invalid_argument("corrupt geometry: its type is not a string");
                haveType = true;
            } else if (key == "coordinates") {
                simdjson::ondemand::array array;
                if (field.value().get_array().get(array))
                    throw std::invalid_argument("corrupt geometry: its coordinates are not an array");
                std::string_view raw;
                if (array.raw_json().get(raw)) throw std::invalid_argument("corrupt geometry: bad coordinates");
                // simdjson's view points into the batch's own text, so the difference is an offset
                // there. Trailing white space is trimmed next, because the span must end just
                // behind the ']'.
                const std::size_t begin = static_cast<std::size_t>(raw.data() - batch.text.data());
                feature.coordinates = {begin, begin + raw.size()};
                while (feature.coordinates.end > begin && IsSpace(batch.text[feature.coordinates.end - 1]))
                    --feature.coordinates.end;
                haveCoordinates = true;
            }
        }
        if (!haveType) throw std::invalid_argument("corrupt geometry: no type");
        if (type == "LineString")
            feature.type = GeometryType::kLineString;
        else if (type == "MultiLineString")
            feature.type = GeometryType::kMultiLineString;
        else if (type == "Polygon")
            feature.type = GeometryType::kPolygon;
        else if (type == "MultiPolygon")
            feature.type = GeometryType::kMultiPolygon;
        else if (type == "Point" || type == "MultiPoint" || type == "GeometryCollection")
            return;
        else
            throw std::invalid_argument("corrupt geometry: unknown type \"" + std::string(type) + "\"");
        // Checked for the simplified types only: the others returned above, and a
        // GeometryCollection has no coordinates of its own.
        if (!haveCoordinates) {
            feature.type = GeometryType::kOther;
            throw std::invalid_argument("corrupt geometry: a " + std::string(type) + " without coordinates");
        }
    }

    // The name the user gave, for messages; it can differ from the path that was opened.
    std::string path_;
    unsigned dim_;
    int fd_ = -1;
    VSILFILE* vsi_ = nullptr;
    std::size_t fileSize_ = 0;
    std::vector<char> buffer_;
    // size_ is the number of input bytes in buffer_, pos_ the next one to scan, and consumed_ the
    // input offset of buffer_[0]. cut_ does not pass pos_, and pos_ does not pass size_.
    std::size_t size_ = 0, pos_ = 0, consumed_ = 0;
    std::atomic<std::size_t> read_{0};  // consumed_, for Fraction on the writer's thread
    bool atEnd_ = false;
    Phase phase_ = Phase::kStart;
    bool firstMember_ = true, firstFeature_ = true, sawFeatures_ = false;
    // Features scanned but not yet handed out in a batch.
    std::vector<Span> spans_;
    std::size_t cut_ = 0, cutFeatures_ = 0;
    std::size_t featureNumber_ = 0;
    std::string crs_;
    simdjson::ondemand::parser parser_;
    std::vector<std::size_t>* record_ = nullptr;
    const std::vector<std::size_t>* replay_ = nullptr;
    std::size_t replayed_ = 0;
};

// Writes each batch as its original text with the changed features replaced. Close must be called
// on success, as the destructor closes the file without reporting an error.
class GeoJsonSink : public BatchSink {
public:
    // `path` a file, /vsistdout/ (standard output) or empty (nowhere: --dry-run)
    explicit GeoJsonSink(const std::string& path, const std::string& name) : name_(name) {
        // fd_ stays -1, which makes Write and Close return at once.
        if (path.empty()) return;
        if (path.rfind("/vsistdout/", 0) == 0) {
            fd_ = STDOUT_FILENO;
            // Standard output belongs to the process, so it is flushed but not synced or closed
            // here.
            owned_ = false;
            return;
        }
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw Failure(name_ + ": cannot be created: " + std::strerror(errno));
    }
    ~GeoJsonSink() override {
        if (fd_ >= 0 && owned_) close(fd_);
    }

    void Write(Batch& b) override {
        if (fd_ < 0) return;
        // The cast relies on this sink being paired with GeoJsonSource, whose batches are all
        // JsonBatch.
        auto& batch = static_cast<JsonBatch&>(b);
        // The end of the text written so far. With 100 bytes and one changed feature at 20 to 60,
        // the output is bytes 0 to 20, the edited text, then bytes 60 to 100.
        std::size_t at = 0;
        for (const JsonFeature& feature : batch.features) {
            if (!feature.changed) continue;
            Put(batch.text.data() + at, feature.text.begin - at);
            Put(feature.edited.data(), feature.edited.size());
            at = feature.text.end;
        }
        Put(batch.text.data() + at, batch.size - at);
        Flush();
    }

    void Close() {
        if (fd_ < 0) return;
        Flush();
        if (!owned_) return;
        // Syncing first brings out write errors the system had delayed. EINVAL means the
        // descriptor cannot be synced, as with a pipe, and is not a failure.
        if (fsync(fd_) != 0 && errno != EINVAL) Fail();
        if (close(fd_) != 0) {
            // Cleared before throwing, so the destructor does not close the same descriptor again.
            fd_ = -1;
            Fail();
        }
        fd_ = -1;
    }

private:
    [[noreturn]] void Fail() { throw Failure(name_ + ": cannot be written: " + std::strerror(errno)); }

    void Put(const char* data, std::size_t size) {
        // Small pieces are gathered to save system calls. A piece over 1 MiB also meets this
        // condition, so what is pending goes out before it and the order is kept.
        if (pending_.size() + size > (1 << 20)) Flush();
        if (size > (1 << 20)) {
            WriteAll(data, size);
        } else {
            pending_.insert(pending_.end(), data, data + size);
        }
    }
    void Flush() {
        WriteAll(pending_.data(), pending_.size());
        pending_.clear();
    }
    void WriteAll(const char* data, std::size_t size) {
        // write may take only part of the data, so the loop continues with what is left.
        while (size > 0) {
            const ssize_t put = write(fd_, data, size);
            if (put < 0) {
                if (errno == EINTR && !Interrupted()) continue;
                if (Interrupted()) ThrowInterrupted();
                Fail();
            }
            data += put;
            size -= static_cast<std::size_t>(put);
        }
    }

    std::string name_;
    int fd_ = -1;
    bool owned_ = true;
    std::vector<char> pending_;
};

// the spatial reference a GeoJSON file states: its "crs" member, or longitude/latitude on WGS 84
std::unique_ptr<OGRSpatialReference> GeoJsonSrs(const std::string& crs) {
    auto srs = std::make_unique<OGRSpatialReference>();
    // Keeps longitude or easting first, the order in which GeoJSON stores its numbers, whatever
    // axis order the authority defines.
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (crs.empty()) {
        srs->SetWellKnownGeogCS("WGS84");
        return srs;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    std::string_view name;
    // The tests run in order and stop at the first error. A "crs" that does not parse, has no
    // properties.name or is unknown to GDAL gives null, not the WGS 84 default, which is for an
    // absent member.
    if (parser.parse(crs).get(element) || element["properties"]["name"].get_string().get(name) ||
        srs->SetFromUserInput(std::string(name).c_str()) != OGRERR_NONE) {
        TakeGdalError();
        return nullptr;
    }
    return srs;
}

}  // namespace

bool IsGeoJsonFile(const std::string& in) {
    // a FeatureCollection: its members up to "features", which must come within the first MB
    // (standard input keeps that much for the reader after)
    std::string head(1 << 20, '\0');
    if (in == "/vsistdin/") {
        VSILFILE* file = VSIFOpenL(in.c_str(), "rb");
        if (!file) return false;
        head.resize(VSIFReadL(head.data(), 1, head.size() - 1024, file));
        VSIFCloseL(file);
    } else {
        struct stat st;
        // Only regular files are examined, since reading from a pipe would take bytes the later
        // reader needs.
        if (stat(in.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        const int fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const ssize_t got = read(fd, head.data(), head.size());
        close(fd);
        if (got <= 0) return false;
        head.resize(static_cast<std::size_t>(got));
    }
    if (head.empty()) return false;
    std::size_t at = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const auto skip = [&] {
        while (at < head.size() && IsSpace(head[at])) ++at;
    };
    skip();
    if (at >= head.size() || head[at++] != '{') return false;
    for (;;) {
        skip();
        ValueScan key;
        const std::size_t keyBegin = at;
        // A scan that begins at a quote ends at the matching one without meeting a bracket, so it
        // cannot throw and needs no try. atEnd is false, so a name cut off by the end of the head
        // is a no.
        if (at >= head.size() || head[at] != '"' || !key.Run(head.data(), head.size(), at, false)) return false;
        const std::string name = head.substr(keyBegin + 1, at - keyBegin - 2);
        skip();
        if (at >= head.size() || head[at++] != ':') return false;
        skip();
        // The answer is given here without looking at later members; a "type" behind the features
        // is checked by GeoJsonSource.
        if (name == "features") return at < head.size() && head[at] == '[';
        ValueScan value;
        const std::size_t valueBegin = at;
        try {
            if (!value.Run(head.data(), head.size(), at, false)) return false;
        } catch (const std::invalid_argument&) {
            return false;
        }
        if (name == "type" && head.compare(valueBegin, at - valueBegin, "\"FeatureCollection\"") != 0) return false;
        skip();
        // A '}' here means the object ended without "features", so it is not a match.
        if (at >= head.size() || head[at++] != ',') return false;
    }
}

// the sink of a pass that only ranks
class NoSink : public BatchSink {
public:
    void Write(Batch&) override {}
};

void RunGeoJson(const Options& options, const std::string& in, const std::string& path, RunReport& report,
                Progress& progress) {
    GeoJsonSource reader(in, options.in, options.dimensions);
    // Stops at the start of the features, so the spatial reference is known before the settings
    // are made and Record can still be set in time.
    reader.ReadHeader();
    const std::unique_ptr<OGRSpatialReference> srs = GeoJsonSrs(reader.Crs());
    Settings settings = MakeSettings(options, srs.get(), options.in, report.errorUnit);
    const bool share = options.keep && options.keep->share;
    std::size_t done = 0;
    std::vector<float> levels, survives;
    settings.levels = &levels;
    settings.survives = &survives;
    std::vector<std::size_t> ends;  // of the features, for the second pass
    if (share) {
        reader.Record(&ends);
        // --keep P%: every point ranked first, for the one level that keeps P% of the vertices
        // the floors leave
        NoSink nowhere;
        RunPipeline(
            reader, [&](Batch& batch) { RankBatch(batch, settings, options.threads, levels, survives); }, nowhere,
            [&](const Batch& batch) {
                done += batch.Features();
                // With two passes each counts for half: this one runs from 0 to 0.5, the next from
                // 0.5 to 1.
                progress.Update(0.5 * reader.Fraction(), done);
            });
        // The share can only be turned into a level once all points are ranked, which is why the
        // input is read twice.
        settings.level = LevelKeeping(levels, options.keep->percent);
        done = 0;
    }
    std::unique_ptr<GeoJsonSource> second;
    if (share) {
        // The first reader is used up, so a new one opens the input again. It reads the header on
        // its own in Next and takes the feature ends from `ends`.
        second = std::make_unique<GeoJsonSource>(in, options.in, options.dimensions);
        second->Replay(&ends);
    }
    GeoJsonSource& source = share ? *second : reader;
    // Created after the ranking pass, so an error in that pass comes before the output is opened.
    GeoJsonSink writer(path, options.out);
    Tally tally;
    std::size_t firstPoint = 0, firstPart = 0;  // of the next batch, among the stored levels
    RunPipeline(
        source,
        [&](Batch& batch) {
            // Each batch gets the totals of those before it: after batches of 1000 and 800 points,
            // the third starts at 1800. This needs batches in input order, cut into the same
            // points and parts as in the ranking pass.
            batch.firstPoint = firstPoint, batch.firstPart = firstPart;
            firstPoint += batch.Points(), firstPart += batch.Parts();
            SimplifyBatch(batch, settings, options.threads);
        },
        writer, [&](const Batch& batch) { tally.Add(batch); },
        [&](const Batch& batch) {
            done += batch.Features();
            progress.Update(share ? 0.5 + 0.5 * source.Fraction() : source.Fraction(), done);
        });
    CheckEmptied(options, options.in, tally);
    report.tally.Add(tally);
    // Closed explicitly so that a failed write, sync or close is reported.
    writer.Close();
}

}  // namespace lomir::cli
