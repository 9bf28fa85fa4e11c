// SPDX-License-Identifier: MIT
// SimplifyDouglasPeuckerReference on float records: 1 <= m <= n records written (none for n = 0),
// an ordered selection of whole input records starting with the first and ending with the last,
// every record with a non-finite coordinate and its neighbours among them (core.h), nothing
// written past m, and the input left as it was.

#include <lomir/douglas_peucker_reference.h>

#include "fuzz_support.h"

using namespace lomir::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const std::vector<float> none;
    const float tol = Value<float>(data, none);
    const std::vector<float> coords = ConsumeCoordinates<float>(data, 2, true, 4096);
    const int n = static_cast<int>(coords.size() / 2);

    std::unique_ptr<lomir::ReferencePoint[]> points(new lomir::ReferencePoint[static_cast<std::size_t>(n) + 1]);
    for (int i = 0; i < n; ++i) points[i] = {coords[2 * i], coords[2 * i + 1]};
    // exactly n records of room, so that a write past them is caught
    std::unique_ptr<lomir::ReferencePoint[]> result(new lomir::ReferencePoint[static_cast<std::size_t>(n)]);
    const int m = lomir::SimplifyDouglasPeuckerReference(tol, points.get(), n, result.get());

    for (int i = 0; i < n; ++i) {
        Expect(std::memcmp(&points[i].x, &coords[2 * i], sizeof(float)) == 0 &&
                   std::memcmp(&points[i].y, &coords[2 * i + 1], sizeof(float)) == 0,
               "reference: the input was modified");
    }
    if (n == 0) {
        Expect(m == 0, "reference: records written for an empty input");
        return 0;
    }
    Expect(m >= 1 && m <= n, "reference: record count out of range");
    std::vector<double> out;
    for (int i = 0; i < m; ++i) {
        out.push_back(result[i].x);
        out.push_back(result[i].y);
    }
    const Polyline in{2, Widened(coords)};
    if (n == 1) {
        Expect(Same(in.coords, out), "reference: one record is not returned as it is");
    } else if (n == 2) {
        Expect(Same(in.coords, out), "reference: two records are not both returned");
    } else {
        ExpectSelection(in, out);
        // the records every run keeps (core.h)
        std::vector<double> kept;
        for (std::size_t i : MustKeep(in)) kept.insert(kept.end(), {in.coords[2 * i], in.coords[2 * i + 1]});
        ExpectSelection(Polyline{2, out}, kept);
    }
    return 0;
}
