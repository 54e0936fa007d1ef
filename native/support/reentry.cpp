#include "support/reentry.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace astrovelkin::support {

namespace {

// The lowest stack address the guarded entries may use on this thread:
// the end of the stack plus the reserve. Found once per thread (0: not yet;
// 1, which no stack address is below, for a thread whose stack is unknown).
thread_local std::uintptr_t t_stack_limit = 0;

std::uintptr_t find_stack_limit() {
    pthread_attr_t attr;
    void *base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;  // unknown: no limit
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok || !base || size == 0) return 1;
    // An eighth of the stack, between 64 KiB and 256 KiB: room for the
    // deepest non-recursive work between two guarded entries (NumPy,
    // the sibling modules) and for building the exception.
    const size_t reserve = std::clamp<size_t>(size / 8, 64 * 1024, 256 * 1024);
    if (reserve >= size) return 1;
    return (std::uintptr_t) base + reserve;  // the stack grows down towards base
}

}  // namespace

void check_stack(const char *where) {
    if (t_stack_limit == 0) t_stack_limit = find_stack_limit();
    if ((std::uintptr_t) __builtin_frame_address(0) < t_stack_limit) {
        PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
        throw nb::python_error();
    }
}

Reentry::Reentry(const char *where) {
    check_stack(where);
    if (Py_EnterRecursiveCall(where) != 0) throw nb::python_error();
}

}  // namespace astrovelkin::support
