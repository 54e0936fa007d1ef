"""The body of the text form of the three ephemeris classes. The native
``_get_body`` of each class checks its arguments and ``self`` and hands over
to ``body``; the series are read through their properties, so a subclass that
replaces one (``r``, ``sma``, ``lon``, ...) sees its values in the text."""


def _state_vector_table(eph):
    r, v = eph.r, eph.v
    return {
        "epoch": eph.epoch.to_pandas(),
        "r_x [m]": r[:, 0], "r_y [m]": r[:, 1], "r_z [m]": r[:, 2],
        "v_x [m/s]": v[:, 0], "v_y [m/s]": v[:, 1], "v_z [m/s]": v[:, 2],
        "mass [kg]": eph.mass,
    }


def _elements_table(eph):
    return {
        "epoch": eph.epoch.to_pandas(),
        "ecc": eph.ecc, "sma [m]": eph.sma, "inc [rad]": eph.inc,
        "raa [rad]": eph.raa, "arp [rad]": eph.arp, "tra [rad]": eph.tra,
        "mass [kg]": eph.mass,
    }


def _geodetic_table(eph):
    return {
        "epoch": eph.epoch.to_pandas(),
        "lon [rad]": eph.lon, "lat [rad]": eph.lat, "alt [m]": eph.alt,
        "lon_dot [rad/s]": eph.lon_dot, "lat_dot [rad/s]": eph.lat_dot, "alt_dot [m/s]": eph.alt_dot,
        "mass [kg]": eph.mass,
    }


# Column title -> column, epochs first, per class.
TABLES = {
    "StateVectorEphemeris": _state_vector_table,
    "COEEphemeris": _elements_table,
    "GeoStateEphemeris": _geodetic_table,
}


def body(eph, cls_name):
    """The text body: the form (frame name, size), a line ``{fence}``, the
    table -- each formatted by the formatting methods on `eph` (a result that
    is not text is shown with str()). The form is read before the table."""
    form = {"frame": eph.frame.name, "size": eph.size}
    table = TABLES[cls_name](eph)
    form_text = str(eph._create_formatted_form(form))
    frame_text = str(eph._create_formatted_frame(table))
    return f"{form_text}\n{{fence}}\n{frame_text}"


def install(module):
    """Nothing to attach: the native ``_get_body`` of each class calls ``body``."""

