// Registration of the module's classes and functions, one function per
// class family, called base-first by the module entry. Public Python names
// appear only in binding/.
#pragma once
#include "binding/nb.hpp"
#include "framework/ephemeris.hpp"

#include <initializer_list>

namespace astrovelkin::ephemeris {

// Step 2 of the import: the class object of Ephemeris, on Representable.
nb::class_<Ephemeris, platform::Representable> create_ephemeris_class(nb::module_ &m);

// Step 5: the methods of Ephemeris, then each concrete class (created with
// its methods, on Ephemeris), in this order.
void register_framework(nb::module_ &m, nb::class_<Ephemeris, platform::Representable> &cls);
void register_statevector(nb::module_ &m);
void register_elements(nb::module_ &m);
void register_geodetic(nb::module_ &m);
// Then, once the concrete classes exist: their conversions, plots and
// pickling (Ephemeris' reduction and restore, the concrete classes' refusal,
// _unpickle_Ephemeris).
void register_conversions(nb::module_ &m);
void register_plots(nb::module_ &m);
void register_pickling(nb::module_ &m, nb::class_<Ephemeris, platform::Representable> &cls);

// Step 6: load, save, concatenate.
void register_functions(nb::module_ &m);

// The three item hooks of a concrete class (`own` is its name), defined with
// the argument binder and published signatures naming the single-state type
// `record` and the class itself; `docs` are the three docstrings, in the
// order integral, integral slice, selection. Registers the native fast paths
// too (register_item_hooks).
struct HookNames { const char *record, *own; };
void def_item_hooks(nb::handle cls, const char *own, const ItemHooks &hooks, HookNames names,
                    std::initializer_list<const char *> docs);

// Runs Python source in a private namespace (holding `extra`) and returns
// that namespace: for the few members that must be Python functions
// (generators, abstract-method markers, annotated module functions).
nb::dict run_private_source(const char *source, nb::dict extra);

}  // namespace astrovelkin::ephemeris
