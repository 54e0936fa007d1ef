"""The body of the text form of the three ephemeris classes. The native
``_get_body`` of each class checks its arguments and ``self`` and hands over
to ``body``; the series are read through their properties, so a subclass that
replaces one (``r``, ``sma``, ``lon``, ...) sees its values in the text."""


def _xyz(name, unit):
    return [(f"{name}_{axis} [{unit}]", name, k) for k, axis in enumerate("xyz")]


# The columns of the table between the epochs and the masses, per class:
# (title, property, column of a two-dimensional property or None).
COLUMNS = {
    "StateVectorEphemeris": _xyz("r", "m") + _xyz("v", "m/s"),
    "COEEphemeris": [
        ("ecc", "ecc", None),
        ("sma [m]", "sma", None),
        ("inc [rad]", "inc", None),
        ("raa [rad]", "raa", None),
        ("arp [rad]", "arp", None),
        ("tra [rad]", "tra", None),
    ],
    "GeoStateEphemeris": [
        ("lon [rad]", "lon", None),
        ("lat [rad]", "lat", None),
        ("alt [m]", "alt", None),
        ("lon_dot [rad/s]", "lon_dot", None),
        ("lat_dot [rad/s]", "lat_dot", None),
        ("alt_dot [m/s]", "alt_dot", None),
    ],
}


def _table(eph, cls_name):
    """Column title -> column: the epochs, the class's series, the masses.
    Each property is read once, in column order."""
    table = {"epoch": eph.epoch.to_pandas()}
    read = {}
    for title, name, column in COLUMNS[cls_name]:
        if name not in read:
            read[name] = getattr(eph, name)
        table[title] = read[name] if column is None else read[name][:, column]
    table["mass [kg]"] = eph.mass
    return table


def body(eph, cls_name):
    """The text body: the form (frame name, size), a line ``{fence}``, the
    table -- each formatted by the formatting methods on `eph` (a result that
    is not text is shown with str()). The form is read before the table."""
    form = {"frame": eph.frame.name, "size": eph.size}
    table = _table(eph, cls_name)
    form_text = str(eph._create_formatted_form(form))
    frame_text = str(eph._create_formatted_frame(table))
    return f"{form_text}\n{{fence}}\n{frame_text}"
