"""The demo runs end to end: every step printed, the three plots and the ground track written."""

from astrovelkin import demo


def test_demo(tmp_path, capsys):
    assert demo.main([str(tmp_path / "out")]) == 0
    out = capsys.readouterr().out
    for title in (
        "Element set (TLE) propagated by SGP4 (TEME)",
        "Orbital elements (GCRF)",
        "State vectors (GCRF)",
        "Slicing by epoch range and iteration",
        "State vectors (ITRF)",
        "Geodetic coordinates (ITRF, WGS84)",
        "Plots",
    ):
        assert f"== {title}" in out
    assert "ascending node crossings over the day (pairwise): 15" in out
    assert "the ITRF positions move by" in out and "against UT1 = UTC without polar motion" in out
    assert "4 element sets: VANGUARD 1, DELTA 1 DEB, COSMOS 2405, SL-14 DEB" in out
    for name in ("state_vectors", "elements", "geodetic", "ground_track", "ground_track_tle"):
        png = tmp_path / "out" / f"{name}.png"
        assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        assert str(png.resolve()) in out
