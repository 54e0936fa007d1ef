"""The members of ``Ephemeris`` that are plain Python: the generator
``pairwise`` and the abstract item hooks and ``copy`` (``abstractmethod`` marks
a function by setting an attribute on it, which a native function does not
take). ``install`` attaches them to the native class when
``astrovelkin.state.ephemeris`` is imported."""

import operator
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    # For linters and type checkers only: the annotations stay text (inspect
    # shows them as written), and the native module imports this file while
    # it is being built, so it cannot be imported here at run time.
    import numbers
    from collections.abc import Iterator

    from numpy import ndarray

    from astrovelkin.state.ephemeris import Ephemeris
    from astrovelkin.state.state import State

MODULE = "astrovelkin.state.ephemeris"

# Set by the native module before install(): the slice check of the item hooks,
# worded as the native hooks word it.
_check_slice = None


def pairwise(self) -> "Iterator[tuple[State, State]]":
    """Yields the pairs (state i, state i + 1) of consecutive states.

    The second state of one pair is the same object as the first state of
    the next. An ephemeris of fewer than two states yields nothing.
    """
    n = operator.index(self.size)
    if n == 0:
        return
    sv = self[0]
    for i in range(1, n):
        sv_next = self[i]
        yield (sv, sv_next)
        sv = sv_next


def _getitem_integral(self, item: "numbers.Integral") -> "State":
    """The single state at position `item` (hook of the concrete classes)."""
    raise NotImplementedError()


def _getitem_integral_slice(self, item: "slice") -> "Ephemeris":
    """A new ephemeris of the states selected by the positional slice `item`."""
    _check_slice(item)
    raise NotImplementedError()


def _getitem_selection(self, selection: "ndarray[bool | int]") -> "Ephemeris":
    """A new ephemeris of the states selected by a boolean mask or positions."""
    raise NotImplementedError()


def copy(self) -> "Ephemeris":
    """An independent ephemeris of the same kind."""
    raise NotImplementedError()


ABSTRACT = (_getitem_integral, _getitem_integral_slice, _getitem_selection, copy)


def install(module):
    """Attaches pairwise and the abstract hooks to ``module.Ephemeris``; the
    hooks are marked with the module's ``abstractmethod``."""
    cls = module.Ephemeris
    for f in (pairwise, *ABSTRACT):
        f.__qualname__ = "Ephemeris." + f.__name__
        f.__module__ = MODULE
    for f in ABSTRACT:
        setattr(cls, f.__name__, module.abstractmethod(f))
    cls.pairwise = pairwise
