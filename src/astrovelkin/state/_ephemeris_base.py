"""The members of ``Ephemeris`` that are plain Python: the generator
``pairwise`` and the abstract item hooks and ``copy`` (``abstractmethod`` marks
a function by setting an attribute on it, which a native function does not
take). They are attached to the native class as `_members` lists them."""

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


# Given by the native module (see _members.RECEIVED): the slice check of the item hooks,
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
