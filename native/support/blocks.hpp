// Loops of the support layer over whole arrays (the copy of a numeric
// input, the checks of its values) run on blocks of [0, n) through a runner
// that the extension module installs: the core's thread pool, which this
// layer does not link (core/parallel.hpp: contiguous blocks, the thread
// count of astrovelkin.set_num_threads, small inputs on the calling
// thread). Until one is installed, the calling thread runs [0, n) at once.
// Bodies never throw and touch raw memory only; callers release the GIL
// around a loop over a large array.
#pragma once

#include <cstddef>
#include <type_traits>

namespace astrovelkin::support {

using BlockBody = void (*)(void *context, std::size_t begin, std::size_t end);
// Calls body(context, begin, end) on blocks covering [0, n), for samples of
// about cost_ns each.
using BlockRunner = void (*)(std::size_t n, double cost_ns, BlockBody body, void *context);

void set_block_runner(BlockRunner runner);
BlockRunner block_runner();

// f(begin, end) on blocks covering [0, n) through the installed runner.
template <class F>
void for_each_block(std::size_t n, double cost_ns, F &&f) {
    using Body = std::remove_reference_t<F>;
    block_runner()(
        n, cost_ns,
        [](void *context, std::size_t begin, std::size_t end) { (*static_cast<Body *>(context))(begin, end); },
        const_cast<void *>(static_cast<const void *>(&f)));
}

}  // namespace astrovelkin::support
