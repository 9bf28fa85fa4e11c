// SPDX-License-Identifier: MIT
#include "pipeline.h"

#include "output.h"

namespace lomir::cli {

namespace {

// a bounded queue of batches; Abort wakes every waiter and makes Push and Pop give up
class BatchQueue {
public:
    // depth must be at least 1: with 0 the size test in Push never holds, and it waits until
    // Abort.
    explicit BatchQueue(std::size_t depth) : depth_(depth) {}

    // Blocks while depth_ batches are queued, which holds back a stage that runs ahead of the
    // next. False means aborted: the batch was not queued and is freed with the parameter.
    bool Push(std::unique_ptr<Batch> batch) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || items_.size() < depth_; });
        if (aborted_) return false;
        items_.push_back(std::move(batch));
        // Producers and consumers wait on the same condition variable, so every waiter is woken
        // and tests its own condition again.
        changed_.notify_all();
        return true;
    }
    std::unique_ptr<Batch> Pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || closed_ || !items_.empty(); });
        // Close alone does not lose batches: those still queued are handed out first, and null
        // follows once the queue is empty. After Abort, null comes at once and leftovers are freed
        // with the queue.
        if (aborted_ || items_.empty()) return nullptr;
        std::unique_ptr<Batch> batch = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return batch;
    }
    void Close() {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    void Abort() {
        const std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }

private:
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> items_;
    bool closed_ = false;
    bool aborted_ = false;
};

}  // namespace

void RunPipeline(BatchSource& source, const std::function<void(Batch&)>& process, BatchSink& sink,
                 const std::function<void(const Batch&)>& afterEach,
                 const std::function<void(const Batch&)>& afterWrite, std::size_t depth) {
    BatchQueue toProcess(depth), toWrite(depth);
    std::mutex failureMutex;
    std::exception_ptr failure;
    // Keeps the first error and drops later ones, then aborts both queues, since the other stages
    // may be blocked on either of them.
    const auto fail = [&](std::exception_ptr error) {
        {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = error;
        }
        toProcess.Abort();
        toWrite.Abort();
    };

    std::thread reader([&] {
        try {
            while (std::unique_ptr<Batch> batch = source.Next()) {
                CheckInterrupted();
                // Push fails only after Abort, which has already woken the consumer, so no Close
                // is needed here.
                if (!toProcess.Push(std::move(batch))) return;
            }
            toProcess.Close();
        } catch (...) {
            fail(std::current_exception());
        }
    });
    std::thread writer;
    try {
        writer = std::thread([&] {
            try {
                while (std::unique_ptr<Batch> batch = toWrite.Pop()) {
                    CheckInterrupted();
                    sink.Write(*batch);
                    if (afterWrite) afterWrite(*batch);
                }
            } catch (...) {
                fail(std::current_exception());
            }
        });
    } catch (...) {
        // no writer: stop the reader before the error leaves, so no thread is left running
        fail(std::current_exception());
        reader.join();
        throw;
    }
    try {
        while (std::unique_ptr<Batch> batch = toProcess.Pop()) {
            CheckInterrupted();
            process(*batch);
            afterEach(*batch);
            // Push fails when the writer or the reader has already called fail; the Close below
            // then changes nothing, as Pop tests aborted_ first.
            if (!toWrite.Push(std::move(batch))) break;
        }
        toWrite.Close();
    } catch (...) {
        fail(std::current_exception());
    }
    reader.join();
    writer.join();
    // Both threads have been joined, so failure is read without its mutex.
    if (failure) std::rethrow_exception(failure);
    // Catches a signal that came after the stages' last checks, such as during the final write.
    CheckInterrupted();
}

}  // namespace lomir::cli
