// SPDX-License-Identifier: MIT
// SimplifyPreservingTopology and FindTopologyFaults for the two coordinate types they take.
#include <lomir/topology.h>

#include <iterator>

#include "kernels.h"

namespace lomir::python {

// Results go out through back inserters, so they are appended to whatever kept and offsets already
// hold; pass both empty to get the result of this call alone. A null polygonOffsets selects the
// overload without polygon grouping, and polygonOffsetCount is then ignored.
template <class T>
void PreserveTopology(const Set<T>& set, const std::int64_t* polygonOffsets, std::size_t polygonOffsetCount, T tol,
                      Kept& kept, std::vector<std::int64_t>& offsets) {
    const auto out = lomir::Indices(std::back_inserter(kept));
    // The counts are numbers of offset entries, so adding one to its pointer gives the end of the
    // range.
    if (polygonOffsets != nullptr) {
        lomir::SimplifyPreservingTopology(set.first, set.last, set.offsets, set.offsets + set.offsetCount,
                                          polygonOffsets, polygonOffsets + polygonOffsetCount, tol, out,
                                          std::back_inserter(offsets));
    } else {
        lomir::SimplifyPreservingTopology(set.first, set.last, set.offsets, set.offsets + set.offsetCount, tol, out,
                                          std::back_inserter(offsets));
    }
}

// Uses the same null test as PreserveTopology to choose the overload, but takes no tolerance and
// hands back the fault as its result.
template <class T>
TopologyFault FindFaults(const Set<T>& set, const std::int64_t* polygonOffsets, std::size_t polygonOffsetCount) {
    if (polygonOffsets != nullptr) {
        return lomir::FindTopologyFaults(set.first, set.last, set.offsets, set.offsets + set.offsetCount,
                                         polygonOffsets, polygonOffsets + polygonOffsetCount);
    }
    return lomir::FindTopologyFaults(set.first, set.last, set.offsets, set.offsets + set.offsetCount);
}

// The template bodies are visible only in this source file, so other translation units link
// against these explicit instantiations. Using another coordinate type, such as long long, would
// need its own line here.
template TopologyFault FindFaults<double>(const Set<double>&, const std::int64_t*, std::size_t);
template TopologyFault FindFaults<float>(const Set<float>&, const std::int64_t*, std::size_t);

template void PreserveTopology<double>(const Set<double>&, const std::int64_t*, std::size_t, double, Kept&,
                                       std::vector<std::int64_t>&);
template void PreserveTopology<float>(const Set<float>&, const std::int64_t*, std::size_t, float, Kept&,
                                      std::vector<std::int64_t>&);

}  // namespace lomir::python
