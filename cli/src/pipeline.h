// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "batch.h"

namespace lomir::cli {

/// Where batches come from: a reader, run on a thread of its own.
class BatchSource {
public:
    virtual ~BatchSource() = default;
    /// The next batch, or null at the end.
    virtual std::unique_ptr<Batch> Next() = 0;
    /// The share of the input read so far, or a negative number when it is not known.
    virtual double Fraction() const { return -1.0; }
};

/// Where batches go: a writer, run on a thread of its own, batches in input order.
class BatchSink {
public:
    virtual ~BatchSink() = default;
    virtual void Write(Batch& batch) = 0;
};

/// Reads, simplifies and writes as a stream: the source fills batches on one thread, `process`
/// simplifies each on the caller's thread (and the threads it starts), the sink writes them on a
/// third. At most `depth` batches wait between two stages, so memory is bounded by a few batches.
/// `afterEach` runs on the caller's thread after each batch is processed, `afterWrite` on the
/// writer's after each is written. The first exception of any stage stops all three and is
/// rethrown here.
void RunPipeline(BatchSource& source, const std::function<void(Batch&)>& process, BatchSink& sink,
                 const std::function<void(const Batch&)>& afterEach,
                 const std::function<void(const Batch&)>& afterWrite = {}, std::size_t depth = 2);

}  // namespace lomir::cli
