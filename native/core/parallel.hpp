// The array loops of the core split large inputs over OpenMP threads.
//
// [0, n) is cut into k = blocks_per_thread * threads contiguous blocks,
// block b holding [n b / k, n (b + 1) / k), handed out to the threads as
// they become free: every sample is computed by the same code whatever the
// thread count and whichever thread takes its block, so results are
// identical bit for bit for any count. Inputs whose work is too small to
// repay waking the threads stay on the calling thread: a loop passes an
// estimate of its cost per sample, and it gets one thread per
// `min_block_ns()` of work, at most `num_threads()`.
//
// Exceptions: a block that throws stops; after the loop the exception of the
// lowest block is rethrown, which is the one of the first failing sample, as
// a serial loop would report it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace astrovelkin::core {

// Threads the array loops may use (>= 1; 1 keeps every loop on the calling
// thread). Shared by everything linked into one extension module; another
// module that links the core again shares the count of the first through
// `share_thread_settings`.
int num_threads();
void set_num_threads(int n);
// From now on every loop runs on the calling thread and set_num_threads
// keeps 1: for a child made by fork(), where the parent's OpenMP threads do
// not exist and libgomp would wait for them forever.
void keep_single_threaded();

// Work [ns] below which a loop does not take one more thread.
double min_block_ns();
void set_min_block_ns(double ns);

struct ThreadSettings {
    std::atomic<int> threads{1};
    std::atomic<double> min_block_ns{0};
    std::atomic<bool> single_only{false};
};
// The settings this copy of the core uses, and a way to use another's.
ThreadSettings *thread_settings();
void share_thread_settings(ThreadSettings *settings);

// Threads a loop over n samples of about cost_ns each should use.
int threads_for(std::size_t n, double cost_ns);

constexpr std::size_t blocks_per_thread = 4;

// Calls body(begin, end) on contiguous blocks covering [0, n), in parallel
// where the work is large enough (see above).
template <class Body>
void for_blocks(std::size_t n, double cost_ns, Body &&body) {
    const int threads = threads_for(n, cost_ns);
    if (threads <= 1) {
        body(std::size_t{0}, n);
        return;
    }
#ifdef _OPENMP
    // Blocks of fixed size (they do not depend on the thread count), handed
    // out as threads become free: a thread that the system preempts delays
    // the loop by one block only.
    const std::size_t blocks = std::min<std::size_t>(n, static_cast<std::size_t>(threads) * blocks_per_thread);
    std::vector<std::exception_ptr> errors(blocks);
    std::atomic<std::size_t> first_failed{blocks};
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (std::size_t b = 0; b < blocks; ++b) {
        if (b > first_failed.load(std::memory_order_relaxed)) continue;
        try {
            body(n * b / blocks, n * (b + 1) / blocks);
        } catch (...) {
            errors[b] = std::current_exception();
            std::size_t seen = first_failed.load();
            while (b < seen && !first_failed.compare_exchange_weak(seen, b)) {}
        }
    }
    for (const std::exception_ptr &e : errors)
        if (e) std::rethrow_exception(e);
#endif
}

}  // namespace astrovelkin::core
