// SPDX-License-Identifier: MIT
#pragma once

// The downsamplers' own fuzz checks, beside the table's: input that is copied is copied; at most
// `count` points when no coordinate is a gap; and on float and double input the same points as
// the plain models of tests/downsample_models.h (MinMax and M4 always, the two LTTB forms on
// series without gaps).

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "downsample_models.h"
#include "fuzz_support.h"

namespace lomir::fuzz {

enum class Downsampler { kMinMax, kM4, kLttb, kMinMaxLttb };

// the model's kept points of `values` as coordinates in double
template <unsigned DIM, class T>
std::vector<double> ModelOutput(Downsampler which, const std::vector<T>& values, unsigned count) {
    std::vector<std::size_t> kept;
    switch (which) {
        case Downsampler::kMinMax:
            kept = models::Extremes<DIM>(false, values, count);
            break;
        case Downsampler::kM4:
            kept = models::Extremes<DIM>(true, values, count);
            break;
        case Downsampler::kLttb:
            kept = models::LttbOf<DIM>(values, count);
            break;
        case Downsampler::kMinMaxLttb:
            kept = models::MinMaxLttbOf<DIM>(values, count, lomir::routines::kSeriesRatio);
            break;
    }
    std::vector<double> out;
    for (std::size_t i : kept) {
        for (unsigned d = 0; d < DIM; ++d) out.push_back(static_cast<double>(values[i * DIM + d]));
    }
    return out;
}

template <class Entry>
int FuzzDownsampler(const std::uint8_t* bytes, std::size_t size, const Entry& routine, Downsampler which) {
    return FuzzRoutine(
        bytes, size, routine,
        [which](auto dim, Kind kind, const Polyline& in, const auto& p, const std::vector<double>& out) {
            constexpr unsigned DIM = decltype(dim)::value;
            const unsigned count = CountFor(p, in.Points());
            const unsigned least = which == Downsampler::kM4 ? 4 : 3;
            if (!in.Whole() || count < least || count >= in.Points()) {
                Expect(Same(in.coords, out), "downsampler: input that is kept whole was not copied");
                return;
            }
            bool gaps = false;
            for (double v : in.coords) gaps = gaps || !std::isfinite(v);
            Expect(gaps || out.size() <= std::size_t{count} * DIM, "downsampler: more than count points");
            if (kind == Kind::kLongLongList) return;
            if (gaps && (which == Downsampler::kLttb || which == Downsampler::kMinMaxLttb)) return;
            const std::vector<double> expected =
                kind == Kind::kFloatArray
                    ? ModelOutput<DIM>(which, std::vector<float>(in.coords.begin(), in.coords.end()), count)
                    : ModelOutput<DIM>(which, in.coords, count);
            if (!Same(expected, out)) {
                Print("in", in.coords);
                Print("out", out);
                Print("model", expected);
                Fail("downsampler: not the model's points");
            }
        });
}

}  // namespace lomir::fuzz
