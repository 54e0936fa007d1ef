"""Deliberate mistakes that both checkers must report: each line marked
"# mypy: TEXT" or "# pyright: TEXT" must be reported, by that checker,
with a message containing TEXT; nothing else may be reported."""

import numpy as np
from numpy.typing import NDArray

from astrovelkin import COEEphemeris, StateVectorEphemeris
from astrovelkin.propagation import ForceModel, propagate
from astrovelkin.sgp4 import Catalogue, ElementSet, read_tle
from astrovelkin.state import COE, StateVector


def record_is_not_an_ephemeris(eph: StateVectorEphemeris) -> StateVectorEphemeris:
    return eph[0]  # mypy: Incompatible return value type (got "StateVector"  # pyright: Type "StateVector" is not assignable to return type "StateVectorEphemeris"


def slice_is_not_a_record(eph: StateVectorEphemeris) -> StateVector:
    return eph[1:]  # mypy: Incompatible return value type (got "StateVectorEphemeris"  # pyright: Type "StateVectorEphemeris" is not assignable to return type "StateVector"


def size_is_an_int(eph: COEEphemeris) -> str:
    return eph.size  # mypy: Incompatible return value type (got "int"  # pyright: Type "int" is not assignable to return type "str"


def elements_are_not_state_vectors(eph: COEEphemeris) -> StateVectorEphemeris:
    return eph.interpolate(eph.epoch)  # mypy: got "COEEphemeris", expected "StateVectorEphemeris"  # pyright: Type "COEEphemeris" is not assignable to return type "StateVectorEphemeris"


def properties_are_not_methods(eph: StateVectorEphemeris) -> None:
    eph.r()  # mypy: not callable  # pyright: not callable


def record_of_its_own_kind(eph: COEEphemeris) -> StateVector:
    return eph[0]  # mypy: got "COE"  # pyright: Type "COE" is not assignable to return type "StateVector"


def unknown_keyword(eph: StateVectorEphemeris) -> COE:
    return eph.to_coe(mu=1.0)[0]  # mypy: Unexpected keyword argument "mu"  # pyright: No parameter named "mu"


def a_number_is_no_source() -> Catalogue:
    return read_tle(25544)  # mypy: Argument 1 to "read_tle" has incompatible type "int"  # pyright: cannot be assigned to parameter "source"


def a_slice_is_a_catalogue(cat: Catalogue) -> ElementSet:
    return cat[1:]  # mypy: got "Catalogue", expected "ElementSet"  # pyright: Type "Catalogue" is not assignable to return type "ElementSet"


def one_set_holds_floats(s: ElementSet) -> NDArray[np.float64]:
    return s.ecc  # mypy: got "float"  # pyright: Type "float" is not assignable to return type


def a_list_gives_a_list(sv: StateVector) -> StateVectorEphemeris:
    return propagate([sv], sv.epoch)  # mypy: got "list[StateVectorEphemeris]"  # pyright: Type "list[StateVectorEphemeris]" is not assignable


def gravity_is_degree_and_order() -> ForceModel:
    return ForceModel(gravity=20)  # mypy: Argument "gravity" to "ForceModel" has incompatible type "int"  # pyright: cannot be assigned to parameter "gravity"
