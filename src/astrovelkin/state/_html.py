"""HTML forms of the ephemerides and the single-state records, for notebooks.

An ephemeris shows its header, its form (frame, size) as a small table and
its series as a table with units in the column titles; long series show the
first and last rows around a row of ellipses. The form and the columns are
those of the text form: they are read from the same `_get_body()` call, with
the formatters recording their mappings instead of formatting them, so the
two forms can never disagree. All text is escaped.
"""

from __future__ import annotations

import html

import numpy as np

from astrovelkin.utils import _formatting

__all__ = ["ephemeris_html", "record_html"]


_esc = html.escape


def _frame(header: str, form_html: str, table_html: str) -> str:
    return f'<div class="astrovelkin"><strong>{_esc(header)}</strong>{form_html}{table_html}</div>'


def _default(obj) -> str:
    return f"<pre>{_esc(object.__repr__(obj))}</pre>"


def ephemeris_html(eph) -> str:
    """The HTML form of an ephemeris (of any object with `_get_header()` and
    `_get_body()` hooks whose body is built by the two formatting methods).

    An object whose hooks are not implemented shows Python's default form;
    one whose formatting methods are its own shows its text form in a
    preformatted block.
    """
    try:
        header = str(eph._get_header())
        with _formatting.capturing() as got:
            eph._get_body()
    except (AttributeError, NotImplementedError):
        return _default(eph)
    if "form" not in got or "table" not in got:
        return _formatting.render_html(header, eph._get_body())
    labels, cells, n = _formatting.table_cells(got["table"])
    return _frame(
        header, _formatting.html_form(got["form"]), _formatting.html_table(labels, cells, n) if labels else ""
    )


# Units of the record fields, shown in the column titles.
_UNITS = {
    "r": "m",
    "v": "m/s",
    "sma": "m",
    "slr": "m",
    "inc": "rad",
    "raa": "rad",
    "arp": "rad",
    "tra": "rad",
    "ecc": "",
    "lon": "rad",
    "lat": "rad",
    "alt": "m",
    "lon_dot": "rad/s",
    "lat_dot": "rad/s",
    "alt_dot": "m/s",
}


def _title(name: str, unit: str) -> str:
    return f"{name} [{unit}]" if unit else name


def record_html(state) -> str:
    """The HTML form of a single-state record: its type as the header, the
    form the record gives (`_html_form`: the frame, and GM and Re or the
    ellipsoid), then one row of the epoch, the fields with their units and
    the mass."""
    form = state._html_form()
    columns = {"epoch": state.epoch.to_pandas()}
    for name, value in state._fields().items():
        unit = _UNITS.get(name, "")
        if isinstance(value, list):  # a vector: one column per axis
            for axis, x in zip("xyz", value, strict=True):
                columns[_title(f"{name}_{axis}", unit)] = np.array([x])
        else:
            columns[_title(name, unit)] = np.array([value], dtype=np.float64)
    columns["mass [kg]"] = np.array([state.mass])
    labels, cells, n = _formatting.table_cells(columns)
    return _frame(type(state).__name__, _formatting.html_form(form), _formatting.html_table(labels, cells, n))


def _repr_html_(self) -> str:
    """An HTML table of the series for notebooks: the form (frame, size) above
    the columns of the text form, with units in the titles; long series show
    their first and last rows around a row of ellipses."""
    return ephemeris_html(self)
