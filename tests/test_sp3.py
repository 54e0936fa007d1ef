"""SP3-c/d files of GNSS orbits: public examples (GPS time to UTC, missing
values, satellites absent from an epoch), velocity files, clocks that follow
slices, and refusals that name the line."""

from __future__ import annotations

import gzip
import re
from pathlib import Path

import numpy as np
import pytest

from astrovelkin import io
from astrovelkin.frames import ITRF
from astrovelkin.io import sp3

DATA = Path(__file__).parent / "data" / "sp3"


def test_public_examples():
    c = io.read_sp3(DATA / "example-c-1.sp3")
    assert len(c) == 26 and list(c)[:3] == ["G01", "G02", "G03"]
    g01 = c["G01"]
    assert g01.frame is ITRF and g01.metadata["REF_FRAME"] == "IGS97"
    # 2001-08-08 00:00 GPS is 13 s ahead of UTC.
    assert str(g01.epoch.datetime64[0]) == "2001-08-07T23:59:47.000000000"
    np.testing.assert_allclose(g01.r[0], [-11044805.8, -10475672.35, 21929418.2], rtol=2.3e-16)
    assert np.isnan(g01.v).all() and sp3.clock(g01)[0] == pytest.approx(189.1633e-6, rel=1e-15)
    # A position given as zeros is missing: NaN, and so is its clock.
    assert np.isnan(c["G07"].r).all() and np.isnan(sp3.clock(c["G07"])).all()
    d = io.load(DATA / "example-d-1.sp3")
    assert len(d) == 12 and d["S38"].size == 2  # absent from the second epoch
    assert d["G01"].size == 3 and np.isnan(d["G01"].r[1]).all()
    assert str(d["G02"].epoch.datetime64[1]) == "2013-04-03T00:14:44.000000000"  # GPS - UTC = 16 s


def _velocity_file(time_system="GPS", clock="   123.456789"):
    return (
        "#dV2020  1  1  0  0  0.00000000       2 ORBIT IGb14 FIT  TST\n"
        "## 2086 259200.00000000   900.00000000 58849 0.0000000000000\n"
        "+    1   G05  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
        f"%c G  cc {time_system} ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
        "*  2020  1  1  0  0  0.00000000\n"
        f"PG05  13454.631450  20956.333700   9376.994100 {clock}\n"
        "VG05  -1234.567890  30000.000000  -5000.000000    999999.999999\n"
        "*  2020  1  1  0 15  0.00000000\n"
        "PG05  13500.000000  20900.000000   9400.000000 999999.999999\n"
        "VG05  -1200.000000  30100.000000  -4900.000000      0.000000\n"
        "EOF\n"
    )


@pytest.mark.parametrize(
    "time_system, utc", [("GPS", "2019-12-31T23:59:42"), ("BDT", "2019-12-31T23:59:56"), ("GLO", "2019-12-31T21:00:00")]
)
def test_velocities_clocks_and_time_systems(tmp_path, time_system, utc):
    path = tmp_path / "v.sp3.gz"
    path.write_bytes(gzip.compress(_velocity_file(time_system).encode()))
    (eph,) = io.read_sp3(path).values()
    assert str(eph.epoch.datetime64[0]) == utc + ".000000000"
    np.testing.assert_array_equal(eph.v[0], [-123.456789, 3000.0, -500.0])  # given in dm/s
    clock = sp3.clock(eph)
    assert clock[0] == pytest.approx(123.456789e-6, rel=1e-15) and np.isnan(clock[1])
    # Slices, copies and interpolation keep the clock of the epochs they keep.
    assert sp3.clock(eph[1:]).size == 1 and np.isnan(sp3.clock(eph[1:])[0])
    assert sp3.clock(eph.copy())[0] == clock[0] and sp3.clock(eph[:1]).tolist() == clock[:1].tolist()


@pytest.mark.parametrize(
    "change, message",
    [
        (("IGb14", "MOON "), "line 1: the coordinate system 'MOON' is not supported"),
        (("%c G  cc GPS", "%c G  cc XYZ"), "line 4: the time system 'XYZ' is not supported"),
        (("13454.631450", "13454.6x1450"), "line 6: not a number"),
        (("*  2020  1  1  0 15", "*  2020  1"), "line 8: an epoch record is"),
        (("#dV", "#xV"), "line 1: an SP3-c or SP3-d file starts with"),
    ],
)
def test_refusals_name_the_line(tmp_path, change, message):
    path = tmp_path / "bad.sp3"
    path.write_text(_velocity_file().replace(*change, 1))
    with pytest.raises(ValueError, match=re.escape(message)):
        io.read_sp3(path)


def test_sp3_is_read_only(tmp_path):
    eph = io.read_sp3(DATA / "example-d-1.sp3")["G01"]
    with pytest.raises(ValueError, match="format 'sp3' is read only"):
        io.save(eph, tmp_path / "x.sp3")
