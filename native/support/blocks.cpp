/*
 * Keeps the process-wide block runner in one atomic pointer that is never null: passing null to
 * the setter restores the calling-thread default.
 */
#include "support/blocks.hpp"

#include <atomic>

namespace astrovelkin::support {

namespace {

void on_calling_thread(std::size_t n, double, BlockBody body, void *context) { body(context, 0, n); }

std::atomic<BlockRunner> runner{&on_calling_thread};

}  // namespace

void set_block_runner(BlockRunner r) { runner.store(r ? r : &on_calling_thread); }
BlockRunner block_runner() { return runner.load(std::memory_order_relaxed); }

}  // namespace astrovelkin::support
