"""The text form of a state-vector ephemeris (header, body, the mappings
handed to the formatting methods) and the Representable machinery."""

import numpy as np
import pandas as pd
import pytest

from astrovelkin.state.ephemeris import Ephemeris, StateVectorEphemeris
from astrovelkin.utils import _formatting
from astrovelkin.utils.representable import Representable
from samples import epochs, make_sve

COLUMNS = ["epoch", "r_x [m]", "r_y [m]", "r_z [m]", "v_x [m/s]", "v_y [m/s]", "v_z [m/s]", "mass [kg]"]


class Capturing(StateVectorEphemeris):
    """Keeps the mappings handed to the formatting methods and answers with
    objects that are not strings."""

    def _create_formatted_form(self, d):
        self.form = d
        return 42

    def _create_formatted_frame(self, d):
        self.table = d
        return 4.5


def test_header():
    assert make_sve(0)._get_header() == "State Vector Ephemeris"
    assert make_sve(3)._get_header() == "State Vector Ephemeris"


@pytest.mark.parametrize("method", ["_get_header", "_get_body"])
def test_text_hooks_take_no_arguments(method):
    with pytest.raises(TypeError, match="takes no arguments"):
        getattr(make_sve(1), method)(1)


def test_mappings_handed_to_the_formatting_methods():
    e = make_sve(3, cls=Capturing)
    body = e._get_body()
    assert body == "42\n{fence}\n4.5"  # non-strings formatted with str()
    assert e.form == {"frame": "GCRF", "size": 3} and list(e.form) == ["frame", "size"]
    assert list(e.table) == COLUMNS
    assert all(len(col) == 3 for col in e.table.values())
    assert isinstance(e.table["epoch"], pd.DatetimeIndex)
    assert e.table["epoch"].equals(e.epoch.to_pandas())
    for j, key in enumerate(COLUMNS[1:4]):
        assert np.shares_memory(e.table[key], e.r) and e.table[key].tolist() == e.r[:, j].tolist()
    for j, key in enumerate(COLUMNS[4:7]):
        assert np.shares_memory(e.table[key], e.v) and e.table[key].tolist() == e.v[:, j].tolist()
    assert np.shares_memory(e.table["mass [kg]"], e.mass)
    assert np.isnan(e.table["mass [kg]"]).all()  # built without a mass


def test_body_holds_the_fence_once_between_form_and_table():
    e = make_sve(3, mass=[1.0, 2.0, 3.0])
    lines = e._get_body().split("\n")
    assert lines.count("{fence}") == 1
    k = lines.index("{fence}")
    assert lines[:k] == ["frame: GCRF", "size : 3"]
    assert lines[k + 1].split() == [c for part in COLUMNS for c in part.split()]
    assert len(lines) == k + 2 + 3
    assert lines[-1].split()[-1] == "3"


def test_repr_replaces_the_fence_by_a_rule_as_wide_as_the_widest_line():
    e = make_sve(3)
    text = repr(e)
    lines = text.split("\n")
    assert "{fence}" not in text and str(e) == text
    assert lines[0] == "State Vector Ephemeris"
    width = max(len(line) for line in lines)
    rules = [i for i, line in enumerate(lines) if set(line) == {"-"}]
    assert rules == [1, 4] and all(len(lines[i]) == width for i in rules)
    assert lines[5].split()[0] == "epoch"


def test_values_are_shown_in_si_units_as_stored():
    e = make_sve(1)
    row = repr(e).split("\n")[-1].split()
    assert float(row[2]) == e.r[0, 0] and float(row[5]) == e.v[0, 0] and row[-1] == "nan"


def test_long_tables_show_head_and_tail():
    n = 100
    e = make_sve(n, mass=np.arange(n, dtype=float))
    table = repr(e).split("\n")[6:]
    head, tail = _formatting.HEAD, _formatting.TAIL
    assert len(table) == head + 1 + tail
    assert set(table[head].split()) == {"..."}
    shown = [float(line.split()[-1]) for i, line in enumerate(table) if i != head]
    assert shown == list(range(head)) + list(range(n - tail, n))


def test_a_million_states_format_only_the_rows_shown(monkeypatch):
    n = 10**6
    e = StateVectorEphemeris(epochs(n), np.zeros((n, 3)), np.ones((n, 3)))
    calls = []
    float_text = _formatting._float_text
    monkeypatch.setattr(_formatting, "_float_text", lambda x: calls.append(x) or float_text(x))
    text = repr(e)
    shown_rows = _formatting.HEAD + _formatting.TAIL
    assert len(calls) == shown_rows * 7  # seven float columns
    assert "size : 1000000" in text


def test_html_form():
    # A table, no longer the text in a <pre> block (tests/test_html.py has the rest).
    e = make_sve(2)
    html = e._repr_html_()
    assert html.startswith('<div class="astrovelkin"><strong>State Vector Ephemeris</strong><table>')
    assert "<th>r_x [m]</th>" in html and "{fence}" not in html and "<pre>" not in html


def test_bare_and_base_objects_show_the_default_form():
    for obj in (Representable(), Ephemeris()):
        assert repr(obj).startswith(f"<{type(obj).__module__}.{type(obj).__name__} object at 0x")


def test_formatting_methods_of_representable():
    r = Representable()
    assert r._create_formatted_form({"frame": "GCRF", "mass": 1.5}) == "frame: GCRF\nmass : 1.5"
    table = r._create_formatted_frame({"a": np.array([1.0, 22.5]), "long name": np.array([3.0, 4.0])})
    assert table.split("\n") == ["   a  long name", "   1          3", "22.5          4"]
    assert r._create_formatted_frame({}) == "" and r._create_formatted_form({}) == ""
