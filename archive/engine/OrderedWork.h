#pragma once
// Runs numbered jobs on worker threads and hands their results to the calling thread strictly
// in order. With `weigh`, no job starts while the finished results that wait for the consumer
// weigh `budget` or more: memory stays bounded by the budget plus what the running jobs hold,
// without a count that stalls the workers behind one long job while short ones could go on (the
// job the consumer waits for can always start: nothing after it has finished then). The first
// error in job order wins, as if the jobs had run one after another; the workers are stopped
// and joined before it leaves. One job without `whileWaiting` runs everything on the calling
// thread.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace archive {

// What runOrdered does with each job. Only `makeState`, `produce` and `consume` are required.
template <class State, class Result>
struct OrderedJobs {
    // One state per worker thread, made when it takes its first job.
    std::function<State()> makeState;
    // Runs job i on a worker thread (or on the calling one, see above).
    std::function<Result(State&, std::size_t)> produce;
    // Takes job i's result on the calling thread, in job order.
    std::function<void(std::size_t, Result&)> consume;
    // Called on the calling thread about ten times a second while it waits for a result.
    std::function<void()> whileWaiting;
    // How much a finished result holds while it waits for `consume`.
    std::function<std::size_t(const Result&)> weigh;
    std::size_t budget = 0;
};

template <class State, class Result>
void runOrdered(std::size_t count, unsigned jobs, const OrderedJobs<State, Result>& work) {
    const auto& makeState = work.makeState;
    const auto& produce = work.produce;
    const auto& consume = work.consume;
    const auto& whileWaiting = work.whileWaiting;
    const auto& weigh = work.weigh;
    const std::size_t budget = work.budget;
    if (jobs <= 1 && !whileWaiting) {
        // Nothing to overlap: a handover to one worker would only add its cost.
        std::optional<State> state;
        for (std::size_t i = 0; i < count; ++i) {
            if (!state) state.emplace(makeState());
            Result result = produce(*state, i);
            consume(i, result);
        }
        return;
    }
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        std::size_t weight = 0;
        bool done = false;
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextJob = 0;
    std::size_t consumed = 0;
    std::size_t held = 0;  // the weight of finished results not yet consumed
    bool stopping = false;

    auto worker = [&] {
        std::optional<State> state;
        for (;;) {
            std::size_t job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stopping || nextJob >= count || nextJob == consumed || !weigh ||
                           held < budget;
                });
                if (stopping || nextJob >= count) return;
                job = nextJob++;
            }
            Slot& slot = slots[job];
            try {
                if (!state) state.emplace(makeState());
                slot.result.emplace(produce(*state, job));
                if (weigh) slot.weight = weigh(*slot.result);
            } catch (...) {
                slot.error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            slot.done = true;
            held += slot.weight;
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    auto stopAndJoin = [&] {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (auto& t : threads)
            t.join();
        threads.clear();
    };
    try {
        for (unsigned i = 0; i < std::max(1u, jobs); ++i)
            threads.emplace_back(worker);
        for (std::size_t i = 0; i < count; ++i) {
            {
                std::unique_lock lock(mutex);
                while (!slots[i].done) {
                    changed.wait_for(lock, std::chrono::milliseconds(100));
                    if (!slots[i].done && whileWaiting) {
                        lock.unlock();
                        whileWaiting();
                        lock.lock();
                    }
                }
            }
            if (slots[i].error) std::rethrow_exception(slots[i].error);
            consume(i, *slots[i].result);
            slots[i].result.reset();
            {
                std::lock_guard lock(mutex);
                held -= slots[i].weight;
                consumed = i + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        stopAndJoin();
        throw;
    }
    stopAndJoin();
}

}  // namespace archive
