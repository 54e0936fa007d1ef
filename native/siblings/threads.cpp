// Thread settings of the array loops (core/parallel.hpp), set from Python by
// astrovelkin.set_num_threads. The capsule `_thread_settings` lets the
// ephemeris module, which links its own copy of the core, use these same
// settings.
#include "core/parallel.hpp"

#include <nanobind/nanobind.h>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {

namespace core = astrovelkin::core;

void register_threads(nb::module_ &m) {
    m.def("_set_num_threads", &core::set_num_threads, "n"_a, "Sets the threads the array loops may use (>= 1).");
    m.def("_keep_single_threaded", &core::keep_single_threaded,
          "Keeps every loop on the calling thread from now on (in a child made by fork()).");
    m.def("_get_num_threads", &core::num_threads, "The threads the array loops may use.");
    m.def("_set_min_block_ns", &core::set_min_block_ns, "ns"_a,
          "Sets the work [ns] below which a loop takes no further thread (for benchmarks).");
    m.def("_get_min_block_ns", &core::min_block_ns, "The work [ns] below which a loop takes no further thread.");
    m.def(
        "_has_openmp",
        [] {
#ifdef _OPENMP
            return true;
#else
            return false;
#endif
        },
        "Whether the loops were built with OpenMP.");
    m.attr("_thread_settings") = nb::capsule(core::thread_settings(), "astrovelkin.thread_settings");
}

}  // namespace astrovelkin::siblings
