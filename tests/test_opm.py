"""Orbit Parameter Messages: public examples, the parameters, covariance and
manoeuvres kept and written back in KVN and XML, and refusals."""

from __future__ import annotations

import re
from pathlib import Path

import numpy as np
import pytest

from astrovelkin import io
from astrovelkin.frames import GCRF, ITRF, Frame
from astrovelkin.io import DeviationWarning

DATA = Path(__file__).parent / "data" / "opm"
# The second public example in GCRF (it is given in TOD), with a covariance.
_COV = "".join(f"{tag} = {0.5 + k}\n" for k, tag in enumerate(io.oem._COV_TAGS))
EXAMPLE2 = (DATA / "OPMExample2.txt").read_text().replace("REF_FRAME         = TOD", "REF_FRAME = GCRF")
EXAMPLE2 = EXAMPLE2.replace(
    "COMMENT  2 planned maneuvers", f"COV_REF_FRAME = RTN\n{_COV}\nCOMMENT  2 planned maneuvers"
)


def test_public_example_reads_state_mass_and_parameters():
    eph = io.load(DATA / "OPMExample1.txt")
    assert eph.size == 1 and eph.frame is ITRF and eph.mass[0] == 3000.0
    np.testing.assert_allclose(eph.r[0], [6503514.0, 1239647.0, -717490.0], rtol=2.3e-16)
    assert str(eph.epoch.datetime64[0]) == "1998-12-18T14:28:15.117200000"
    assert eph.metadata["OBJECT_NAME"] == "GODZILLA 5" and eph.metadata["REF_FRAME"] == "ITRF2000"
    assert eph.oem["parameters"]["spacecraft"]["DRAG_COEFF"] == "2.500000"


def test_public_example_in_tod():
    assert io.read_opm(DATA / "OPMExample2.txt").frame is Frame["TOD"]


@pytest.mark.parametrize("fmt", ["kvn", "xml"])
def test_parameters_covariance_and_maneuvers_are_written_back(tmp_path, fmt):
    (tmp_path / "m.opm").write_text(EXAMPLE2)
    eph = io.read_opm(tmp_path / "m.opm")
    kepler = eph.oem["parameters"]["keplerian"]
    assert kepler["GM"] == "398600.4415" and kepler["COMMENT"] == ["Keplerian elements"]  # units dropped
    first, second = eph.oem["maneuvers"]
    assert first["MAN_REF_FRAME"] == "J2000" and second["MAN_DV_2"] == "-0.00187300"
    assert first["COMMENT"] == [
        "2 planned maneuvers",
        "First maneuver: AMF-3",
        "Non-impulsive, thrust direction fixed in inertial frame",
    ]
    assert eph.covariance.frame == ("RTN",) and eph.covariance.matrix[0, 5, 5] == 20.5e6
    out = tmp_path / f"w.{fmt}"
    io.write_opm(out, eph)
    back = io.load(out)
    np.testing.assert_allclose(back.r, eph.r, rtol=2.3e-16)
    np.testing.assert_allclose(back.v, eph.v, rtol=2.3e-16)
    assert back.mass[0] == 1913.0 and back.oem["maneuvers"] == eph.oem["maneuvers"]
    assert back.oem["parameters"]["keplerian"] == kepler
    np.testing.assert_allclose(back.covariance.matrix, eph.covariance.matrix, rtol=2.3e-16)
    # Elements given in GCRF do not describe the states in ITRF.
    assert "keplerian" not in eph.transform_to(ITRF).oem["parameters"]
    assert eph.transform_to(GCRF).oem["parameters"]["keplerian"] == kepler


@pytest.mark.parametrize(
    "change, message",
    [
        (
            ("REF_FRAME = GCRF", "REF_FRAME = TOD\nREF_FRAME_EPOCH = 2000-01-01T00:00:00"),
            "REF_FRAME_EPOCH: '2000-01-01T00:00:00' freezes TOD",
        ),
        (("X_DOT             =      3.11548208    [km/s]\n", ""), "the state lacks X_DOT"),
        (("DRAG_COEFF", "DRAG_COLOUR"), "line 38: unexpected line 'DRAG_COLOUR"),
        (("TIME_SYSTEM       = UTC", "TIME_SYSTEM = MRT"), "TIME_SYSTEM: 'MRT' is not supported"),
    ],
)
def test_refusals(tmp_path, change, message):
    (tmp_path / "m.opm").write_text(EXAMPLE2.replace(*change, 1))
    with pytest.raises(ValueError, match=re.escape(message)):
        io.read_opm(tmp_path / "m.opm")


def test_a_repeated_keyword_is_a_deviation(tmp_path):
    (tmp_path / "m.opm").write_text(EXAMPLE2.replace("MASS ", "MASS = 1\nMASS ", 1))
    with pytest.raises(ValueError, match="MASS is repeated"):
        io.read_opm(tmp_path / "m.opm")
    with pytest.warns(DeviationWarning, match="MASS is repeated"):
        assert io.read_opm(tmp_path / "m.opm", strict=False).mass[0] == 1913.0
