// SPDX-License-Identifier: MIT
// WKB in and out of the flat arrays of wkb.h, in C++ and without the GIL: lomir.geo reads a
// GeoSeries' or a file's geometries through from_wkb and writes them back through to_wkb.
#include "wkb.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "arrays.h"
#include "kernels.h"
#include "module.h"
#include "parameters.h"

namespace lomir::python {

namespace {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

constexpr std::uint32_t kEwkbZ = 0x80000000u;
constexpr std::uint32_t kEwkbM = 0x40000000u;
constexpr std::uint32_t kEwkbSrid = 0x20000000u;
constexpr std::uint32_t kOtherKind = 999u;

// reads one WKB value after another, in the byte order of the (sub)geometry being read
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : at(data), end(data + size) {}

    std::size_t Left() const { return static_cast<std::size_t>(end - at); }

    void Need(std::size_t bytes) const {
        if (Left() < bytes) throw std::invalid_argument("the WKB ends before its last value");
    }

    void Order() {
        Need(1);
        const unsigned char order = *at++;
        if (order > 1) throw std::invalid_argument("byte order " + std::to_string(order) + " is neither 0 nor 1");
        swap = (order == 1) != kLittleEndian;
    }

    std::uint32_t U32() {
        Need(4);
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        at += 4;
        return swap ? __builtin_bswap32(v) : v;
    }

    // one double
    double Double() {
        std::uint64_t v;
        std::memcpy(&v, at, 8);
        at += 8;
        if (swap) v = __builtin_bswap64(v);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }

private:
    const unsigned char* at;
    const unsigned char* end;
    bool swap = false;
};

// a (sub)geometry's header: its kind and dimensions, ISO or EWKB flags alike
struct Header {
    std::uint32_t kind;
    bool z;
    bool m;

    std::uint32_t Iso() const { return kind + (z ? 1000u : 0u) + (m ? 2000u : 0u); }
    unsigned Dims() const { return 2u + (z ? 1u : 0u) + (m ? 1u : 0u); }
};

Header ReadHeader(Reader& r) {
    r.Order();
    const std::uint32_t type = r.U32();
    if (type & kEwkbSrid) r.U32();
    const std::uint32_t code = type & 0x0fffffffu;
    Header h{code % 1000, (type & kEwkbZ) != 0, (type & kEwkbM) != 0};
    const std::uint32_t thousands = code / 1000;
    if (thousands == 1 || thousands == 3) h.z = true;
    if (thousands == 2 || thousands == 3) h.m = true;
    if (thousands > 3) throw std::invalid_argument("unknown geometry type " + std::to_string(type));
    return h;
}

// the arrays being filled
struct Parsed {
    std::vector<std::uint32_t> types;
    std::vector<std::int64_t> geometryOffsets{0}, memberOffsets{0}, partOffsets{0};
    std::vector<unsigned char> rings;
    std::vector<double> xy, z, m;
    bool hasZ = false, hasM = false;

    std::size_t Points() const { return xy.size() / 2; }

    // empty again, keeping the memory for the next geometries (the arrays of SimplifyWkb, which
    // never leave the extension, are reused so, thread by thread)
    void Clear() {
        for (auto* v : {&geometryOffsets, &memberOffsets, &partOffsets}) v->assign(1, 0);
        types.clear();
        rings.clear();
        xy.clear();
        z.clear();
        m.clear();
        hasZ = hasM = false;
    }

    // gives back memory beyond `bytes` of coordinates, so that a thread keeps no more than that
    void Trim(std::size_t bytes) {
        if (xy.capacity() * sizeof(double) > bytes) std::vector<double>().swap(xy);
        if ((z.capacity() + m.capacity()) * sizeof(double) > bytes)
            std::vector<double>().swap(z), std::vector<double>().swap(m);
    }

    void Part(Reader& r, const Header& h, bool ring) {
        const std::uint32_t n = r.U32();
        const unsigned dims = h.Dims();
        r.Need(static_cast<std::size_t>(n) * dims * 8);
        const std::size_t first = Points();
        xy.resize(xy.size() + 2 * static_cast<std::size_t>(n));
        double* to = xy.data() + 2 * first;
        if (h.z && !hasZ) hasZ = true, z.assign(first, std::nan(""));
        if (h.m && !hasM) hasM = true, m.assign(first, std::nan(""));
        for (std::uint32_t i = 0; i < n; ++i) {
            *to++ = r.Double();
            *to++ = r.Double();
            const double zi = h.z ? r.Double() : std::nan("");
            const double mi = h.m ? r.Double() : std::nan("");
            if (hasZ) z.push_back(zi);
            if (hasM) m.push_back(mi);
        }
        partOffsets.push_back(static_cast<std::int64_t>(Points()));
        rings.push_back(ring ? 1 : 0);
    }

    void Line(Reader& r, const Header& h) {
        Part(r, h, false);
        memberOffsets.push_back(static_cast<std::int64_t>(rings.size()));
    }

    void Polygon(Reader& r, const Header& h) {
        const std::uint32_t count = r.U32();
        r.Need(static_cast<std::size_t>(count) * 4);
        for (std::uint32_t i = 0; i < count; ++i) Part(r, h, true);
        memberOffsets.push_back(static_cast<std::int64_t>(rings.size()));
    }

    // the members of a Multi geometry, each a sub-geometry of kind `kind` with its own header
    void Members(Reader& r, std::uint32_t kind) {
        const std::uint32_t count = r.U32();
        r.Need(static_cast<std::size_t>(count) * 9);
        for (std::uint32_t i = 0; i < count; ++i) {
            const Header sub = ReadHeader(r);
            if (sub.kind != kind) {
                throw std::invalid_argument("a member of geometry type " + std::to_string(sub.kind) + " in a " +
                                            (kind == kWkbLineString ? "MultiLineString" : "MultiPolygon"));
            }
            if (kind == kWkbLineString) {
                Line(r, sub);
            } else {
                Polygon(r, sub);
            }
        }
    }

    // one geometry; a kind not laid out as arrays is recorded with its type and no member
    void Geometry(const unsigned char* data, std::size_t size) {
        Reader r(data, size);
        const Header h = ReadHeader(r);
        switch (h.kind) {
            case kWkbLineString:
                Line(r, h);
                break;
            case kWkbPolygon:
                Polygon(r, h);
                break;
            case kWkbMultiLineString:
                Members(r, kWkbLineString);
                break;
            case kWkbMultiPolygon:
                Members(r, kWkbPolygon);
                break;
            default:
                break;
        }
        // a type code of 0 means no geometry; WKB's own 0 (a plain Geometry) passes through as another kind
        types.push_back(h.Iso() == 0 ? kOtherKind : h.Iso());
        geometryOffsets.push_back(static_cast<std::int64_t>(memberOffsets.size() - 1));
    }
};

template <class V>
py::array ToArray(std::vector<V>&& values, py::ssize_t columns = 0) {
    py::array_t<V> flat = Adopt(std::move(values));
    if (columns == 0) return std::move(flat);
    return flat.attr("reshape")(-1, columns);
}

// the WKB buffers of a sequence of bytes (or bytearray, or None), read with the GIL so that they
// are parsed without it; `held` keeps the items of a sequence that is not an object array
using Buffers = std::vector<std::pair<const unsigned char*, std::size_t>>;

Buffers ReadBuffers(py::handle sequence, std::vector<py::object>& held) {
    py::sequence items = py::reinterpret_borrow<py::sequence>(sequence);
    const std::size_t count = static_cast<std::size_t>(py::len(items));
    Buffers buffers(count);
    const auto buffer = [&](PyObject* item, std::size_t i) {
        if (item == Py_None) {
            buffers[i] = {nullptr, 0};
        } else if (PyBytes_Check(item)) {
            buffers[i] = {reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(item)),
                          static_cast<std::size_t>(PyBytes_GET_SIZE(item))};
        } else if (PyByteArray_Check(item)) {
            buffers[i] = {reinterpret_cast<const unsigned char*>(PyByteArray_AS_STRING(item)),
                          static_cast<std::size_t>(PyByteArray_GET_SIZE(item))};
        } else {
            throw py::type_error("geometry " + std::to_string(i) + " is " +
                                 py::repr(py::handle(item).get_type()).cast<std::string>() +
                                 ", not WKB (bytes) or None");
        }
    };
    if (py::isinstance<py::array>(sequence) && py::reinterpret_borrow<py::array>(sequence).dtype().kind() == 'O' &&
        py::reinterpret_borrow<py::array>(sequence).ndim() == 1) {
        const auto objects = py::reinterpret_borrow<py::array>(sequence);
        const auto stride = objects.strides(0);
        const char* base = static_cast<const char*>(objects.data());
        for (std::size_t i = 0; i < count; ++i) {
            buffer(*reinterpret_cast<PyObject* const*>(base + static_cast<py::ssize_t>(i) * stride), i);
        }
    } else {
        held.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            held.push_back(items[i]);
            buffer(held.back().ptr(), i);
        }
    }
    return buffers;
}

// Parses buffers [begin, end) into `parsed` (without the GIL): a geometry that is not WKB raises
// ValueError, named by its place in the whole sequence.
void ParseRange(const Buffers& buffers, std::size_t begin, std::size_t end, Parsed& parsed) {
    for (std::size_t i = begin; i < end; ++i) {
        if (buffers[i].first == nullptr) {
            parsed.types.push_back(0);
            parsed.geometryOffsets.push_back(parsed.geometryOffsets.back());
            continue;
        }
        try {
            parsed.Geometry(buffers[i].first, buffers[i].second);
        } catch (const std::invalid_argument& e) {
            throw py::value_error("geometry " + std::to_string(i) + " is not valid WKB: " + e.what());
        } catch (const std::length_error&) {
            throw py::value_error("geometry " + std::to_string(i) + " is not valid WKB: too many points");
        }
    }
}

// Parses every buffer, with room for all of them made at once.
void ParseAll(const Buffers& buffers, Parsed& parsed) {
    const std::size_t count = buffers.size();
    parsed.types.reserve(count);
    parsed.geometryOffsets.reserve(count + 1);
    parsed.memberOffsets.reserve(count + 1);
    parsed.partOffsets.reserve(count + 1);
    parsed.rings.reserve(count);
    // a point takes 16 bytes of WKB or more
    std::size_t bytes = 0;
    for (const auto& b : buffers) bytes += b.second;
    parsed.xy.reserve(bytes / 8);
    ParseRange(buffers, 0, count, parsed);
}

// the parsed arrays as wkb.h's view of them
GeometryArrays ViewOf(const Parsed& p) {
    GeometryArrays a;
    a.types = p.types.data();
    a.count = p.types.size();
    a.geometryOffsets = p.geometryOffsets.data();
    a.memberOffsets = p.memberOffsets.data();
    a.partOffsets = p.partOffsets.data();
    a.partCount = p.partOffsets.size() - 1;
    a.xy = p.xy.data();
    a.z = p.hasZ ? p.z.data() : nullptr;
    a.m = p.hasM ? p.m.data() : nullptr;
    a.points = p.Points();
    return a;
}

// Parses a sequence of WKB into the arrays of wkb.h, as a dict.
py::dict FromWkb(py::handle sequence) {
    std::vector<py::object> held;
    const Buffers buffers = ReadBuffers(sequence, held);
    Parsed parsed;
    {
        py::gil_scoped_release release;
        ParseAll(buffers, parsed);
    }
    py::dict out;
    const auto points = static_cast<py::ssize_t>(parsed.Points());
    out["types"] = ToArray(std::move(parsed.types));
    out["geometry_offsets"] = ToArray(std::move(parsed.geometryOffsets));
    out["member_offsets"] = ToArray(std::move(parsed.memberOffsets));
    out["part_offsets"] = ToArray(std::move(parsed.partOffsets));
    out["rings"] = ToArray(std::move(parsed.rings)).attr("view")("bool");
    out["coords"] =
        points == 0 ? py::array(py::array_t<double>(std::vector<py::ssize_t>{0, 2})) : ToArray(std::move(parsed.xy), 2);
    out["z"] = parsed.hasZ ? py::object(ToArray(std::move(parsed.z))) : py::object(py::none());
    out["m"] = parsed.hasM ? py::object(ToArray(std::move(parsed.m))) : py::object(py::none());
    return out;
}

// writes WKB values, little-endian, at a cursor; without one it only counts the bytes
class Writer {
public:
    explicit Writer(unsigned char* at = nullptr) : at(at) {}

    std::size_t Written() const { return written; }
    bool Writing() const { return at != nullptr; }

    void U32(std::uint32_t v) {
        if (at) {
            for (int i = 0; i < 4; ++i) *at++ = static_cast<unsigned char>(v >> (8 * i));
        }
        written += 4;
    }
    void Double(double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, 8);
        if (!kLittleEndian) v = __builtin_bswap64(v);
        std::memcpy(at, &v, 8);
        at += 8;
        written += 8;
    }
    void Skip(std::size_t bytes) { written += bytes; }
    void Header(std::uint32_t iso) {
        if (at) *at++ = 1;
        ++written;
        U32(iso);
    }
    // room for a count written later: where it goes
    unsigned char* Placeholder() {
        unsigned char* p = at;
        U32(0);
        return p;
    }
    static void Patch(unsigned char* p, std::uint32_t v) {
        if (p) {
            for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
        }
    }

private:
    unsigned char* at;
    std::size_t written = 0;
};

void Check(bool condition, const char* what) {
    if (!condition) throw std::invalid_argument(what);
}

// the same with a message made only when the check fails
template <class Describe>
void CheckThat(bool condition, Describe describe) {
    if (!condition) throw std::invalid_argument(describe());
}

// The WKB of one geometry of the arrays: Size counts its bytes, Write writes them.
struct GeometryWriter {
    const GeometryArrays& a;
    Writer w;
    std::size_t current = 0;  // the geometry being written, for messages

    std::size_t Size(std::size_t i) {
        w = Writer();
        Geometry(i);
        return w.Written();
    }
    void Write(std::size_t i, unsigned char* to) {
        w = Writer(to);
        Geometry(i);
    }

    std::size_t PartSize(std::int64_t part) const {
        return static_cast<std::size_t>(a.partOffsets[part + 1] - a.partOffsets[part]);
    }

    // the points of a part, with the dimensions of its geometry's header
    void Points(std::int64_t part, bool z, bool m) {
        const auto begin = static_cast<std::size_t>(a.partOffsets[part]);
        const auto end = static_cast<std::size_t>(a.partOffsets[part + 1]);
        w.U32(static_cast<std::uint32_t>(end - begin));
        // a geometry with z (or m) and no point, as WKB may have it, needs no values
        CheckThat(begin == end || ((!z || a.z != nullptr) && (!m || a.m != nullptr)), [&] {
            return "geometry " + std::to_string(current) + " has " + (z && !a.z ? "z" : "m") + ", but there are no " +
                   (z && !a.z ? "z" : "m") + " values";
        });
        if (!w.Writing()) {
            w.Skip((end - begin) * 8 * (2 + (z ? 1 : 0) + (m ? 1 : 0)));
            return;
        }
        for (std::size_t k = begin; k < end; ++k) {
            const auto p = a.kept ? static_cast<std::size_t>(a.kept[k]) : k;
            w.Double(a.xy[2 * p]);
            w.Double(a.xy[2 * p + 1]);
            if (z) w.Double(a.z[p]);
            if (m) w.Double(a.m[p]);
        }
    }

    void Line(std::int64_t member, std::uint32_t thousands, bool z, bool m) {
        Check(a.memberOffsets[member + 1] - a.memberOffsets[member] == 1, "a line member owns one part");
        w.Header(kWkbLineString + thousands);
        Points(a.memberOffsets[member], z, m);
    }

    // false when the polygon is left out: its shell has no points
    bool Polygon(std::int64_t member, std::uint32_t thousands, bool z, bool m, bool header) {
        const std::int64_t first = a.memberOffsets[member], last = a.memberOffsets[member + 1];
        if (first == last || PartSize(first) == 0) return false;
        if (header) w.Header(kWkbPolygon + thousands);
        unsigned char* count = w.Placeholder();
        std::uint32_t rings = 0;
        for (std::int64_t part = first; part < last; ++part) {
            if (PartSize(part) == 0) continue;
            Points(part, z, m);
            ++rings;
        }
        w.Patch(count, rings);
        return true;
    }

    void Geometry(std::size_t i) {
        const std::uint32_t type = a.types[i];
        const std::uint32_t kind = type % 1000, thousands = type - kind;
        const bool z = thousands == 1000 || thousands == 3000, m = thousands == 2000 || thousands == 3000;
        current = i;
        const std::int64_t first = a.geometryOffsets[i], last = a.geometryOffsets[i + 1];
        switch (kind) {
            case kWkbLineString:
                CheckThat(last - first == 1,
                          [&] { return "geometry " + std::to_string(i) + ", a LineString, owns one member"; });
                Line(first, thousands, z, m);
                break;
            case kWkbPolygon:
                CheckThat(last - first == 1,
                          [&] { return "geometry " + std::to_string(i) + ", a Polygon, owns one member"; });
                w.Header(type);
                if (!Polygon(first, thousands, z, m, false)) w.U32(0);
                break;
            case kWkbMultiLineString:
            case kWkbMultiPolygon: {
                w.Header(type);
                unsigned char* count = w.Placeholder();
                std::uint32_t members = 0;
                for (std::int64_t member = first; member < last; ++member) {
                    if (kind == kWkbMultiLineString) {
                        Line(member, thousands, z, m);
                        ++members;
                    } else if (Polygon(member, thousands, z, m, true)) {
                        ++members;
                    }
                }
                w.Patch(count, members);
                break;
            }
            default:
                break;
        }
    }
};

void CheckOffsets(const std::int64_t* offsets, std::size_t count, std::size_t limit, const char* name) {
    CheckThat(count >= 1 && offsets[0] >= 0 && static_cast<std::size_t>(offsets[count - 1]) <= limit,
              [&] { return std::string(name) + " must start at 0 or more and end within what they index"; });
    for (std::size_t i = 1; i < count; ++i)
        CheckThat(offsets[i] >= offsets[i - 1], [&] { return std::string(name) + " decrease"; });
}

template <class V>
py::array_t<V> Held(const py::dict& d, const char* key, std::vector<py::object>& keep) {
    if (!d.contains(key)) throw py::value_error(std::string("the geometries lack their ") + key);
    py::array_t<V> a = py::array_t<V, py::array::c_style | py::array::forcecast>(d[key]);
    keep.push_back(a);
    return a;
}

}  // namespace

GeometryArrays ReadGeometryArrays(const py::dict& d, std::vector<py::object>& keep) {
    GeometryArrays a;
    const auto types = Held<std::uint32_t>(d, "types", keep);
    const auto geometries = Held<std::int64_t>(d, "geometry_offsets", keep);
    const auto members = Held<std::int64_t>(d, "member_offsets", keep);
    const auto parts = Held<std::int64_t>(d, "part_offsets", keep);
    const auto xy = Held<double>(d, "coords", keep);
    a.types = types.data();
    a.count = static_cast<std::size_t>(types.size());
    a.geometryOffsets = geometries.data();
    a.memberOffsets = members.data();
    a.partOffsets = parts.data();
    a.partCount = static_cast<std::size_t>(parts.size()) - (parts.size() > 0 ? 1 : 0);
    a.xy = xy.data();
    a.points = static_cast<std::size_t>(xy.size() / 2);
    Check(static_cast<std::size_t>(geometries.size()) == a.count + 1,
          "geometry_offsets: one per geometry and one more");
    for (const char* key : {"z", "m"}) {
        if (!d.contains(key) || d[key].is_none()) continue;
        const auto values = Held<double>(d, key, keep);
        CheckThat(static_cast<std::size_t>(values.size()) == a.points,
                  [&] { return std::string(key) + ": one value per point"; });
        (key[0] == 'z' ? a.z : a.m) = values.data();
    }
    std::size_t pointLimit = a.points;
    if (d.contains("kept") && !d["kept"].is_none()) {
        const auto kept = Held<std::int64_t>(d, "kept", keep);
        a.kept = kept.data();
        a.keptCount = static_cast<std::size_t>(kept.size());
        pointLimit = a.keptCount;
        for (std::size_t k = 0; k < a.keptCount; ++k) {
            Check(a.kept[k] >= 0 && static_cast<std::size_t>(a.kept[k]) < a.points,
                  "a kept index lies past the points");
        }
    }
    CheckOffsets(a.geometryOffsets, a.count + 1, static_cast<std::size_t>(members.size()) - 1, "geometry_offsets");
    CheckOffsets(a.memberOffsets, static_cast<std::size_t>(members.size()), a.partCount, "member_offsets");
    CheckOffsets(a.partOffsets, static_cast<std::size_t>(parts.size()), pointLimit, "part_offsets");
    return a;
}

void WriteWkb(const GeometryArrays& arrays, std::vector<unsigned char>& bytes, std::vector<std::size_t>& offsets) {
    GeometryWriter writer{arrays, Writer()};
    offsets.assign(1, bytes.size());
    for (std::size_t i = 0; i < arrays.count; ++i) {
        offsets.push_back(offsets.back() + (IsArrayKind(arrays.types[i]) ? writer.Size(i) : 0));
    }
    bytes.resize(offsets.back());
    for (std::size_t i = 0; i < arrays.count; ++i) {
        if (offsets[i + 1] > offsets[i]) writer.Write(i, bytes.data() + offsets[i]);
    }
}

namespace {

// The bytes objects of every geometry, made with the GIL (their bytes are written without it,
// at `buffers`): of `sizes` for the array kinds, the item of `other` (their own WKB) for the
// rest, None for missing geometries.
py::array MakeWkbObjects(const GeometryArrays& a, const std::vector<std::size_t>& sizes, py::handle other,
                         std::vector<unsigned char*>& buffers) {
    py::array out = py::module_::import("numpy").attr("empty")(a.count, py::arg("dtype") = "object");
    py::sequence others;
    const bool haveOther = !other.is_none();
    if (haveOther) others = py::reinterpret_borrow<py::sequence>(other);
    auto** items = static_cast<PyObject**>(out.mutable_data());
    buffers.assign(a.count, nullptr);
    const auto put = [&](std::size_t i, PyObject* value) {
        PyObject* previous = items[i];
        items[i] = value;
        Py_XDECREF(previous);
    };
    for (std::size_t i = 0; i < a.count; ++i) {
        if (a.types[i] == 0) continue;  // None already
        if (IsArrayKind(a.types[i])) {
            PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(sizes[i]));
            if (bytes == nullptr) throw py::error_already_set();
            put(i, bytes);
            buffers[i] = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(bytes));
        } else if (haveOther) {
            put(i, py::object(others[i]).release().ptr());
        } else {
            throw py::value_error("geometry " + std::to_string(i) + " is of another kind, and no WKB was given for it");
        }
    }
    return out;
}

// the WKB size of every geometry of the array kinds (0 for the others)
std::vector<std::size_t> Sizes(GeometryWriter& writer) {
    std::vector<std::size_t> sizes(writer.a.count, 0);
    for (std::size_t i = 0; i < writer.a.count; ++i) {
        if (IsArrayKind(writer.a.types[i])) sizes[i] = writer.Size(i);
    }
    return sizes;
}

// writes the WKB of every geometry that has a buffer
void WriteInto(GeometryWriter& writer, const std::vector<unsigned char*>& buffers) {
    for (std::size_t i = 0; i < writer.a.count; ++i) {
        if (buffers[i] != nullptr) writer.Write(i, buffers[i]);
    }
}

// The WKB objects of the writer's geometries, of the sizes counted: made with the GIL, their
// bytes written without it.
py::array FillWkbObjects(GeometryWriter& writer, const std::vector<std::size_t>& sizes, py::handle other) {
    std::vector<unsigned char*> buffers;
    py::array out = MakeWkbObjects(writer.a, sizes, other, buffers);
    {
        py::gil_scoped_release release;
        WriteInto(writer, buffers);
    }
    return out;
}

// The WKB of every geometry as an object array, the sizes counted without the GIL.
py::array WkbObjects(const GeometryArrays& a, py::handle other) {
    GeometryWriter writer{a, Writer()};
    std::vector<std::size_t> sizes;
    {
        py::gil_scoped_release release;
        sizes = Sizes(writer);
    }
    return FillWkbObjects(writer, sizes, other);
}

py::array ToWkb(const py::dict& geometries, py::handle other) {
    std::vector<py::object> keep;
    return WkbObjects(ReadGeometryArrays(geometries, keep), other);
}

// What SimplifyWkb keeps from call to call, one per thread: the arrays of the block being
// simplified and the WKB written for the whole call, so that a thread that runs it again (as
// dask's do, partition after partition) allocates and faults in no new memory. Reached through
// one call, so that the loops below see plain references and no thread-local lookups.
struct SimplifyScratch {
    Parsed block;
    Kept kept;
    std::vector<std::int64_t> offsets;
    std::vector<unsigned char> wkb;
    std::vector<std::size_t> wkbOffsets, blockOffsets;

    // gives back memory beyond `bytes` per array, so that a thread keeps no more than that
    void Trim(std::size_t bytes) {
        block.Trim(bytes);
        if (kept.capacity() * sizeof(std::int64_t) > bytes) Kept().swap(kept);
        if (wkb.capacity() > bytes) std::vector<unsigned char>().swap(wkb);
        if (wkbOffsets.capacity() * sizeof(std::size_t) > bytes) std::vector<std::size_t>().swap(wkbOffsets);
    }
};

__attribute__((noinline)) SimplifyScratch& ThreadScratch() {
    thread_local SimplifyScratch scratch;
    return scratch;
}

// Parses, simplifies and writes the WKB of buffers [0, n) into `s.wkb`, geometry i's bytes at
// [s.wkbOffsets[i], s.wkbOffsets[i + 1]) (none for the kinds passed on unchanged and for missing
// geometries). On one thread the geometries go through in blocks of about `blockBytes` of WKB,
// each parsed, simplified and written while it is in the cache: the input is read once and no
// array of all its points is made. Runs without the GIL.
void SimplifyWkbInto(const Buffers& buffers, const Kernels<double>& kernels, LineRoutine<double> line,
                     const Parameters<double>& p, bool dropCollapsed, double ringTol, std::size_t blockBytes,
                     SimplifyScratch& s) {
    s.wkb.clear();
    s.wkbOffsets.assign(1, 0);
    s.wkbOffsets.reserve(buffers.size() + 1);
    for (std::size_t next = 0; next < buffers.size();) {
        const std::size_t begin = next;
        std::size_t bytes = 0;
        while (next < buffers.size() && (next == begin || bytes < blockBytes)) bytes += buffers[next++].second;
        Parsed& block = s.block;
        block.Clear();
        s.kept.clear();
        s.offsets.clear();
        ParseRange(buffers, begin, next, block);
        const Set<double> set{block.xy.data(), block.xy.data() + block.xy.size(), block.partOffsets.data(),
                              block.partOffsets.size()};
        RingMode rings;
        rings.rings = block.rings.data();
        rings.dropCollapsed = dropCollapsed;
        kernels.many(set, line, p, rings, ringTol, p.threads, s.kept, s.offsets);
        GeometryArrays simplified = ViewOf(block);
        simplified.partOffsets = s.offsets.data();
        simplified.kept = s.kept.data();
        simplified.keptCount = s.kept.size();
        WriteWkb(simplified, s.wkb, s.blockOffsets);
        s.wkbOffsets.insert(s.wkbOffsets.end(), s.blockOffsets.begin() + 1, s.blockOffsets.end());
    }
}

// WKB in, WKB out, each line and ring simplified on its own (rings as rings): what
// from_wkb -> simplify_many -> to_wkb do, in one call that holds the GIL only to read the
// input's buffers and, at the end, to make the output's objects from the WKB written without
// it: threads running it side by side (dask's) wait on each other as little as they can, and
// each takes the GIL back once.
py::array SimplifyWkb(py::handle sequence, int routine, const py::dict& args, bool dropCollapsed) {
    std::vector<py::object> held;
    const Buffers buffers = ReadBuffers(sequence, held);
    const Kernels<double>& kernels = KernelsFor<double, 2>();
    if (routine < 0 || routine >= static_cast<int>(Routine::kCount) || kernels.routines[routine] == nullptr) {
        throw py::type_error("the routine is not compiled in for float64 points in 2 dimensions");
    }
    const LineRoutine<double> line = kernels.routines[routine];
    const Parameters<double> p = MakeParameters<double>(args);
    // on more threads than one, one block: SimplifyEach shares it out
    constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
    const std::size_t blockBytes = p.threads == 1 ? kBlockBytes : std::numeric_limits<std::size_t>::max();
    const double ringTol = RingTolerance(static_cast<Routine>(routine), p);
    SimplifyScratch& s = ThreadScratch();
    struct Reuse {
        SimplifyScratch& s;
        ~Reuse() { s.Trim(kKeptBytes); }
    } reuse{s};
    {
        py::gil_scoped_release release;
        SimplifyWkbInto(buffers, kernels, line, p, dropCollapsed, ringTol, blockBytes, s);
    }
    // the objects, each made with its bytes: the other kinds are the input's own objects
    const std::size_t count = buffers.size();
    py::array out = py::module_::import("numpy").attr("empty")(count, py::arg("dtype") = "object");
    auto** items = static_cast<PyObject**>(out.mutable_data());
    const auto objects = py::reinterpret_borrow<py::sequence>(sequence);
    for (std::size_t i = 0; i < count; ++i) {
        if (buffers[i].first == nullptr) continue;  // None already
        const std::size_t from = s.wkbOffsets[i], to = s.wkbOffsets[i + 1];
        PyObject* value;
        if (to > from) {
            value = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(s.wkb.data() + from),
                                              static_cast<Py_ssize_t>(to - from));
            if (value == nullptr) throw py::error_already_set();
        } else {
            value = py::object(objects[i]).release().ptr();
        }
        PyObject* previous = items[i];
        items[i] = value;
        Py_XDECREF(previous);
    }
    return out;
}

}  // namespace

void RegisterWkb(py::module_& m) {
    m.def("from_wkb", &FromWkb, py::arg("wkb"));
    m.def("to_wkb", &ToWkb, py::arg("geometries"), py::arg("other"));
    m.def("simplify_wkb", &SimplifyWkb, py::arg("wkb"), py::arg("routine"), py::arg("args"), py::arg("drop_collapsed"));
}

}  // namespace lomir::python
