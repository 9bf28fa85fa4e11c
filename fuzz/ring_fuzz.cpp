// SPDX-License-Identifier: MIT
// SimplifyRingDouglasPeucker and its classic form: the input copied unchanged, or a closed ring of at least four input
// points (three distinct) in the input's cyclic order; the same ring up to rotation when the
// input starts at another vertex; the options drop only what they say. A ring with a point that is
// not finite (core.h) keeps every such point and its finite neighbours round the ring (the ends of
// its arcs), and is never dropped.

#include <lomir/ring.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

namespace {

// the output starts at some input point and follows the ring's order, closing on its start
template <class Check>
void ExpectRingSelection(const Polyline& in, const std::vector<double>& out, Check Expect) {
    const unsigned dim = in.dim;
    const std::size_t n = in.Points() - 1;
    const std::size_t m = out.size() / dim;
    Expect(out.size() % dim == 0, "a ring output of partial points");
    Expect(m >= 4 && m <= n + 1, "a ring of fewer than four points, or of more than the input has");
    // closed: the same point again (a NaN one only when every kept point has a NaN coordinate)
    bool closed = true;
    for (unsigned d = 0; d < dim; ++d)
        closed = closed && (out[d] == out[(m - 1) * dim + d] || Same(out[d], out[(m - 1) * dim + d]));
    Expect(closed, "the ring does not close");
    // the kept points, without the closing one, in cyclic input order from some start
    bool selection = false;
    for (std::size_t start = 0; start < n && !selection; ++start) {
        if (!in.SamePoint(start, out, 0)) continue;
        std::size_t j = 1;
        for (std::size_t step = 1; step < n && j + 1 < m; ++step) {
            if (in.SamePoint((start + step) % n, out, j)) ++j;
        }
        selection = j + 1 == m;
    }
    Expect(selection, "the ring is no selection of the input in its order");
}

template <class T>
bool RingInput(const std::vector<T>& coords, unsigned dim) {
    const std::size_t points = coords.size() / dim;
    if (coords.size() % dim != 0 || points < 4) return false;
    for (unsigned d = 0; d < dim; ++d) {
        if (!(coords[d] == coords[(points - 1) * dim + d])) return false;
    }
    return true;
}

// the closed input started at its vertex r
template <class T>
std::vector<T> Rotated(const std::vector<T>& coords, unsigned dim, std::size_t r) {
    const std::size_t n = coords.size() / dim - 1;
    std::vector<T> out;
    for (std::size_t k = 0; k <= n; ++k) {
        for (unsigned d = 0; d < dim; ++d) out.push_back(coords[((r + k) % n) * dim + d]);
    }
    return out;
}

bool SameCycle(const std::vector<double>& a, const std::vector<double>& b, unsigned dim) {
    if (a.size() != b.size()) return false;
    const std::size_t m = a.size() / dim;
    if (m < 2) return Same(a, b);
    for (std::size_t r = 0; r + 1 < m; ++r) {
        bool same = true;
        for (std::size_t k = 0; k + 1 < m && same; ++k) {
            for (unsigned d = 0; d < dim && same; ++d) same = Same(a[((r + k) % (m - 1)) * dim + d], b[k * dim + d]);
        }
        if (same) return true;
    }
    return false;
}

// either Douglas-Peucker ring form, writing through `result`
template <unsigned DIM, class It, class T, class Out>
Out RingForm(bool classic, It first, It last, T tol, Out result) {
    if (classic) return lomir::SimplifyRingDouglasPeuckerClassic<DIM>(first, last, tol, result);
    return lomir::SimplifyRingDouglasPeucker<DIM>(first, last, tol, result);
}

template <unsigned DIM, class T, class It>
std::vector<double> Run(bool classic, It first, It last, T tol) {
    std::vector<double> out;
    RingForm<DIM>(classic, first, last, tol, std::back_inserter(out));
    return out;
}

template <unsigned DIM, class T>
void RunRing(FuzzedDataProvider& data, Kind kind) {
    const std::vector<T> none;
    const T tol = Value<T>(data, none);
    const bool close = data.ConsumeIntegral<std::uint8_t>() % 8 != 0;
    const std::size_t rotation = data.ConsumeIntegral<std::uint16_t>();
    const bool dropCollapsed = data.ConsumeBool();
    const bool classic = data.ConsumeBool();
    std::vector<T> coords = ConsumeCoordinates<T>(data, DIM, true, 1024);
    if (close && coords.size() >= DIM) coords.insert(coords.end(), coords.begin(), coords.begin() + DIM);
    const Polyline in{DIM, Widened(coords)};

    std::vector<double> out;
    if (kind == Kind::kLongLongList) {
        const std::list<T> list(coords.begin(), coords.end());
        out = Run<DIM>(classic, list.cbegin(), list.cend(), tol);
    } else {
        out = Run<DIM>(classic, coords.data(), coords.data() + coords.size(), tol);
        if constexpr (std::is_same_v<T, double>) {
            Expect(Same(out, Run<DIM>(classic, coords.begin(), coords.end(), tol)), "const double* and vector differ");
        }
    }
    std::vector<std::size_t> indices;
    RingForm<DIM>(classic, coords.data(), coords.data() + coords.size(), tol,
                  lomir::Indices(std::back_inserter(indices)));
    std::vector<double> fromIndices;
    for (std::size_t i : indices) {
        Expect(i < in.Points(), "an index past the input");
        for (unsigned d = 0; d < DIM; ++d) fromIndices.push_back(in.coords[i * DIM + d]);
    }
    Expect(Same(fromIndices, out), "indices and coordinates differ");

    if (Same(out, in.coords)) return;
    const auto check = [&](bool condition, const char* what) {
        if (condition) return;
        Print("input", coords);
        Print("tol", std::vector<T>{tol});
        Print("output", out);
        Fail(what);
    };
    check(RingInput(coords, DIM), "input that is no ring was not copied");
    ExpectRingSelection(in, out, check);
    const std::size_t points = coords.size() / DIM - 1;
    bool finite = true;
    for (std::size_t k = 0; k < points; ++k) finite = finite && FiniteAt(in, k);
    if (!finite) {
        // the points round the ring that every arc keeps, found among the kept indices (the closing
        // one aside)
        std::vector<bool> kept(points, false);
        for (std::size_t j = 0; j + 1 < indices.size(); ++j) kept[indices[j] % points] = true;
        for (std::size_t k = 0; k < points; ++k) {
            const bool bound =
                !FiniteAt(in, k) || !FiniteAt(in, (k + points - 1) % points) || !FiniteAt(in, (k + 1) % points);
            check(!bound || kept[k], "a ring leaves out a non-finite point or an end of an arc");
        }
    }
    // three distinct points, compared in the input's own type (two long longs may widen to one double)
    std::size_t distinct = 0;
    for (std::size_t j = 0; j + 1 < indices.size() && distinct < 3; ++j) {
        bool fresh = true;
        for (std::size_t k = 0; k < j && fresh; ++k) {
            bool equal = true;
            for (unsigned d = 0; d < DIM; ++d)
                equal = equal && coords[indices[j] * DIM + d] == coords[indices[k] * DIM + d];
            fresh = !equal;
        }
        distinct += fresh;
    }
    // (an arc keeps its ends only: a ring with a non-finite point may keep two distinct finite ones)
    check(distinct >= 3 || !finite, "a ring of fewer than three distinct points");

    // the same ring from another start
    // (a start with a NaN coordinate would not close, so the next start without one is taken)
    const std::size_t n = coords.size() / DIM - 1;
    std::size_t r = rotation % n;
    const auto selfEqual = [&](std::size_t k) {
        for (unsigned d = 0; d < DIM; ++d) {
            if (!(coords[k * DIM + d] == coords[k * DIM + d])) return false;
        }
        return true;
    };
    while (!selfEqual(r)) r = (r + 1) % n;
    const std::vector<T> turned = Rotated(coords, DIM, r);
    const std::vector<double> again = Run<DIM>(classic, turned.data(), turned.data() + turned.size(), tol);
    if (!SameCycle(out, again, DIM)) {
        Print("input", coords);
        Print("tol", std::vector<T>{tol});
        Print("output", out);
        Print("rotated input", turned);
        Print("its output", again);
        Fail("another start gives another ring");
    }

    // dropping on request: a ring that the routine alone collapses, or nothing
    lomir::RingOptions options;
    options.dropCollapsed = dropCollapsed;
    std::vector<double> optional;
    const auto outcome =
        classic ? lomir::SimplifyRingDouglasPeuckerClassic<DIM>(coords.data(), coords.data() + coords.size(), tol,
                                                                std::back_inserter(optional), options)
                : lomir::SimplifyRingDouglasPeucker<DIM>(coords.data(), coords.data() + coords.size(), tol,
                                                         std::back_inserter(optional), options);
    if (outcome.dropped) {
        Expect(dropCollapsed && optional.empty(), "a ring dropped that was not asked for, or written anyway");
        Expect(finite, "a ring with a non-finite point was dropped");
    } else {
        Expect(Same(optional, out), "a ring the options keep came out differently");
    }
}

template <unsigned DIM>
void RunDim(FuzzedDataProvider& data, Kind kind) {
    switch (kind) {
        case Kind::kFloatArray:
            RunRing<DIM, float>(data, kind);
            break;
        case Kind::kDoubleStorage:
            RunRing<DIM, double>(data, kind);
            break;
        case Kind::kLongLongList:
            RunRing<DIM, long long>(data, kind);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const auto head = data.ConsumeIntegral<std::uint8_t>();
    const Kind kind = static_cast<Kind>((head / 4) % 3);
    switch (head % 4) {
        case 0:
            RunDim<1>(data, kind);
            break;
        case 1:
        case 2:
            RunDim<2>(data, kind);
            break;
        default:
            RunDim<3>(data, kind);
            break;
    }
    return 0;
}
