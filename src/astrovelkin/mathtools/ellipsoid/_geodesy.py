"""Geodetic conversion (filled in by the numerical core)."""


def geodetic_from_cartesian(ell, r, v):
    raise NotImplementedError("geodetic conversion is not available yet")


def cartesian_from_geodetic(ell, g):
    raise NotImplementedError("geodetic conversion is not available yet")
