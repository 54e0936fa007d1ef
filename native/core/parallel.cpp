#include "core/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace astrovelkin::core {

namespace {

// Work of one thread's share below which a further thread does not pay.
// Waking the sleeping threads of a parallel loop costs 0.1-0.2 ms on 15
// cores (measured by bench/bench_threads.py), so a loop of less than about
// 0.2 ms of work stays on the calling thread.
constexpr double default_min_block_ns = 100e3;

ThreadSettings own_settings{1, default_min_block_ns, false};
std::atomic<ThreadSettings *> settings{&own_settings};

}  // namespace

ThreadSettings *thread_settings() { return settings.load(std::memory_order_relaxed); }
void share_thread_settings(ThreadSettings *s) { settings.store(s ? s : &own_settings); }

int num_threads() { return thread_settings()->threads.load(std::memory_order_relaxed); }

void set_num_threads(int n) {
    if (n < 1) throw std::invalid_argument("the thread count must be at least 1, got " + std::to_string(n));
#ifndef _OPENMP
    n = 1;  // built without OpenMP: every loop runs on the calling thread
#endif
    if (thread_settings()->single_only.load()) n = 1;
    thread_settings()->threads.store(n, std::memory_order_relaxed);
}

void keep_single_threaded() {
    thread_settings()->single_only.store(true);
    thread_settings()->threads.store(1);
}

double min_block_ns() { return thread_settings()->min_block_ns.load(std::memory_order_relaxed); }

void set_min_block_ns(double ns) {
    if (!(ns >= 0 && std::isfinite(ns)))
        throw std::invalid_argument("the minimum block work must be finite and >= 0 ns, got " + std::to_string(ns));
    thread_settings()->min_block_ns.store(ns, std::memory_order_relaxed);
}

int threads_for(std::size_t n, double cost_ns) {
    const int most = num_threads();
    if (most <= 1 || n < 2) return 1;
    const double block = std::max(min_block_ns(), 1.0);
    const double wanted = std::floor(static_cast<double>(n) * cost_ns / block);
    return static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(std::min<std::size_t>(n, most))));
}

}  // namespace astrovelkin::core
