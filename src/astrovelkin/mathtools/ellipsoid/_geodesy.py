"""Geodetic conversion: argument checks around the native kernels.

The numerical method, its conventions at the poles, the centre and the
equatorial plane near the centre, and its accuracy are described in
``native/core/geodesy.hpp``; in short:

* lon in [-pi, pi], lat in [-pi/2, pi/2], alt the signed distance from the
  nearest point of the ellipsoid;
* on the polar axis lon = 0 and lon_dot = 0, lat = +pi/2 (-pi/2 for z < 0),
  and lat_dot is the rate along the meridian lon = 0;
* at the centre the north pole is returned (lat = pi/2, alt = -b);
* a row holding NaN or an infinity gives NaN in that row.
"""

from __future__ import annotations

import numpy as np

from astrovelkin import _platform
from astrovelkin.datamodel import GeoState_dt
from astrovelkin.utils._arrays import fresh_outputs, rows3_pair

__all__ = ["geodetic_from_cartesian", "cartesian_from_geodetic"]


def geodetic_from_cartesian(ell, r, v) -> np.ndarray:
    """Geodetic states (a `GeoState_dt` array of N records) of the Earth-fixed
    positions `r` [m] and velocities `v` [m/s] (N x 3) on the ellipsoid `ell`."""
    r, v = rows3_pair(r, v, contiguous=False)  # the kernel reads any strides
    (out,) = fresh_outputs((r.shape[0], GeoState_dt))
    _platform.geodetic_states_from_state_vectors(ell.a, ell.f, r, v, out.view(np.float64).reshape(-1, 6))
    return out


def cartesian_from_geodetic(ell, g) -> tuple[np.ndarray, np.ndarray]:
    """Positions [m] and velocities [m/s] (pair of new N x 3 arrays) of the
    geodetic states `g`, a one-dimensional structured array with the fields
    of `GeoState_dt` (other fields are ignored; real field types of any width
    are converted). Angles are used as given."""
    g = np.asarray(g)
    names = GeoState_dt.names
    if g.dtype.names is None or not set(names) <= set(g.dtype.names):
        raise TypeError(f"g must be a structured array with the fields {', '.join(names)}; got dtype {g.dtype}")
    bad = [n for n in names if g.dtype[n].kind not in "iuf" or g.dtype[n].shape != ()]
    if bad:
        raise TypeError(f"g: fields {', '.join(bad)} must hold real numbers, got dtype {g.dtype}")
    if g.ndim != 1:
        raise ValueError(f"g must be one-dimensional, got shape {g.shape}")
    if g.dtype == GeoState_dt and g.flags.c_contiguous:
        states = g.view(np.float64).reshape(-1, 6)
    else:
        states = np.empty((g.shape[0], 6))
        for i, name in enumerate(names):
            states[:, i] = g[name]
    r, v = fresh_outputs(((g.shape[0], 3), np.float64), ((g.shape[0], 3), np.float64))
    _platform.state_vectors_from_geodetic_states(ell.a, ell.f, states, r, v)
    return r, v
