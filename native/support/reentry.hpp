// Guards of the native entries that can re-enter Python (item hooks,
// members a subclass overrides, frame operations, text formatters): deep or
// endless recursion through them ends in RecursionError instead of running
// the thread's C stack out.
#pragma once
#include "support/nb.hpp"

namespace astrovelkin::support {

// Raises RecursionError (throws nb::python_error) when the calling thread's
// C stack is nearly used up. The interpreter's own recursion check counts
// calls, not bytes: on a thread with a small stack (threading.stack_size)
// the stack runs out long before the count does, so the guard also measures
// the stack itself, keeping a reserve for the work between two guarded
// entries and for raising the error.
void check_stack(const char *where);

// RAII: the interpreter's recursion check (Py_EnterRecursiveCall) and the
// stack check on construction, Py_LeaveRecursiveCall on destruction. Small
// by design: it holds nothing, so a guarded frame stays small.
class Reentry {
public:
    explicit Reentry(const char *where = " while calling a native method");
    ~Reentry() { Py_LeaveRecursiveCall(); }
    Reentry(const Reentry &) = delete;
    Reentry &operator=(const Reentry &) = delete;
};

// For nb::call_guard<ReentryGuard>() on a bound function.
struct ReentryGuard : Reentry {
    ReentryGuard() : Reentry() {}
};

}  // namespace astrovelkin::support
