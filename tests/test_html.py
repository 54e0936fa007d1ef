"""The HTML forms shown by notebooks: ephemerides, records and Time; and a
small notebook executed end to end."""

import html.parser

import numpy as np
import pytest

from astrovelkin.frames.frames import Frame
from astrovelkin.state.ephemeris import COEEphemeris, Ephemeris, GeoStateEphemeris, StateVectorEphemeris
from astrovelkin.state.state import COE, GeoState, StateVector
from astrovelkin.time.time import Time
from astrovelkin.utils import _formatting
from samples import epochs, make_sve


class Tables(html.parser.HTMLParser):
    """The text of every <strong>, and every table as a list of rows of cell texts."""

    def __init__(self, text):
        super().__init__()
        self.strong, self.tables, self._cell = [], [], None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th", "strong"):
            self._cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.tables[-1][-1].append(self._cell)
        elif tag == "strong":
            self.strong.append(self._cell)
        self._cell = None if tag in ("td", "th", "strong") else self._cell

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


def sve(n):
    return make_sve(n, mass=np.arange(n, dtype=float))


def coe(n):
    return COEEphemeris(
        epochs(n),
        sma=7.0e6 + np.arange(n),
        ecc=0.001,
        inc=0.9,
        raa=0.3,
        arp=1.1,
        tra=0.0,
        mass=np.arange(n, dtype=float),
    )


def geo(n):
    i = np.arange(n, dtype=float)
    return GeoStateEphemeris(
        epochs(n), lon=0.01 * i, lat=0.001 * i, alt=4e5 + i, lon_dot=0.0, lat_dot=0.0, alt_dot=0.0, mass=i
    )


MAKERS = pytest.mark.parametrize("make", [sve, coe, geo], ids=["statevector", "elements", "geodetic"])


def text_rows(e):
    """The cells of the text table (after the second rule), split on spaces
    (the epoch column's date and time are two words there)."""
    lines = repr(e).split("\n")
    rules = [i for i, line in enumerate(lines) if line and set(line) == {"-"}]
    return [line.split() for line in lines[rules[1] + 2 :]]


@MAKERS
@pytest.mark.parametrize("n", [0, 3, 20, 21, 100])
def test_ephemeris_table_shows_the_text_tables_columns_and_rows(make, n):
    e = make(n)
    parsed = Tables(e._repr_html_())
    assert parsed.strong == [e._get_header()]
    form, table = parsed.tables
    assert form == [["frame", e.frame.name], ["size", str(n)]]
    with _formatting.capturing() as got:
        e._get_body()
    assert table[0] == list(got["table"])  # the text form's titles, units included
    assert any("[m]" in title for title in table[0]) and table[0][-1] == "mass [kg]"
    body = table[1:]
    if n > _formatting.MAX_ROWS:
        head, tail = _formatting.HEAD, _formatting.TAIL
        assert len(body) == head + 1 + tail and set(body[head]) == {"\u2026"}
        del body[head]
        assert [row[-1] for row in body] == [str(k) for k in [*range(head), *range(n - tail, n)]]
    else:
        assert len(body) == n
    expected = [row for row in text_rows(e) if set(row) != {"..."}]
    assert [" ".join(row).split() for row in body] == expected


def test_all_text_is_escaped():
    class Odd(Frame):
        name = "<b>&amp;"

    e = make_sve(1, frame=Odd())
    text = e._repr_html_()
    assert "<b>" not in text and "&lt;b&gt;&amp;amp;" in text
    assert Tables(text).tables[0][0] == ["frame", "<b>&amp;"]


def test_own_formatters_and_bare_objects_fall_back():
    class OwnTable(StateVectorEphemeris):
        def _create_formatted_frame(self, d):
            return "my <table>"

    text = make_sve(2, cls=OwnTable)._repr_html_()
    assert text.startswith("<div><strong>State Vector Ephemeris</strong><pre>") and "my &lt;table&gt;" in text
    assert "frame: GCRF" in text  # the form is the text form's too
    assert Ephemeris()._repr_html_().startswith("<pre>&lt;astrovelkin.state.ephemeris.Ephemeris object at 0x")


T = Time("2024-03-01T12:00:00")


@pytest.mark.parametrize(
    "record, form, titles, row",
    [
        (
            StateVector(T, [7e6, 0, 0], [0, 7.5e3, 0], mass=5.0),
            [["frame", "GCRF"]],
            ["epoch", "r_x [m]", "r_y [m]", "r_z [m]", "v_x [m/s]", "v_y [m/s]", "v_z [m/s]", "mass [kg]"],
            ["2024-03-01 12:00:00", "7000000", "0", "0", "0", "7500", "0", "5"],
        ),
        (
            COE(T, ecc=0.1, sma=7e6, inc=0.9, raa=0.3, arp=1.1, tra=0.5, slr=6.93e6),
            [["frame", "GCRF"], ["GM [m^3/s^2]", "3.986004418e+14"], ["Re [m]", "6378137"]],
            ["epoch", "ecc", "sma [m]", "inc [rad]", "raa [rad]", "arp [rad]", "tra [rad]", "slr [m]", "mass [kg]"],
            ["2024-03-01 12:00:00", "0.1", "7000000", "0.9", "0.3", "1.1", "0.5", "6930000", "nan"],
        ),
        (
            GeoState(T, lon=0.1, lat=0.2, alt=4e5),
            [["frame", "ITRF"], ["ell", "WGS84"]],
            [
                "epoch",
                "lon [rad]",
                "lat [rad]",
                "alt [m]",
                "lon_dot [rad/s]",
                "lat_dot [rad/s]",
                "alt_dot [m/s]",
                "mass [kg]",
            ],
            ["2024-03-01 12:00:00", "0.1", "0.2", "400000", "0", "0", "0", "nan"],
        ),
    ],
    ids=["StateVector", "COE", "GeoState"],
)
def test_record_tables(record, form, titles, row):
    parsed = Tables(record._repr_html_())
    assert parsed.strong == [type(record).__name__]
    assert parsed.tables == [form, [titles, row]]


@pytest.mark.parametrize(
    "t, rows",
    [
        (T, [["2024-03-01 12:00:00"]]),
        (Time(epochs(3)), [["2024-03-01 00:00:00"], ["2024-03-01 00:01:00"], ["2024-03-01 00:02:00"]]),
        (Time(epochs(50)), 11),
    ],
)
def test_time_table(t, rows):
    parsed = Tables(t._repr_html_())
    assert parsed.strong == ["Time"]
    assert parsed.tables[0] == [["scale", "UTC"], ["size", str(t.size)]]
    assert parsed.tables[1][0] == ["epoch (UTC)"]
    if isinstance(rows, int):
        assert len(parsed.tables[1]) == 1 + rows and parsed.tables[1][6] == ["\u2026"]
        assert parsed.tables[1][-1] == ["2024-03-01 00:49:00"]
    else:
        assert parsed.tables[1][1:] == rows


NOTEBOOK_CELLS = [
    "import numpy as np\n"
    "from astrovelkin import StateVectorEphemeris, Time\n"
    "t = np.datetime64('2024-03-01T00:00:00', 'ns') + np.arange(40) * np.timedelta64(60, 's')\n"
    "e = StateVectorEphemeris(t, np.full((40, 3), 7.0e6), np.full((40, 3), 7.5e3), frame='gcrf ')\n"
    "e",
    "e[0]",
    "len(e), e.frame",
]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_notebook_shows_the_tables(tmp_path):
    nbformat = pytest.importorskip("nbformat")
    nbconvert = pytest.importorskip("nbconvert.preprocessors")
    pytest.importorskip("ipykernel")
    nb = nbformat.v4.new_notebook(cells=[nbformat.v4.new_code_cell(src) for src in NOTEBOOK_CELLS])
    executor = nbconvert.ExecutePreprocessor(timeout=120, kernel_name="python3")
    executor.preprocess(nb, {"metadata": {"path": str(tmp_path)}})
    outputs = [cell.outputs[0]["data"] for cell in nb.cells]
    table = Tables(outputs[0]["text/html"])
    assert table.strong == ["State Vector Ephemeris"] and table.tables[0][1] == ["size", "40"]
    assert len(table.tables[1]) == 1 + _formatting.HEAD + 1 + _formatting.TAIL
    assert Tables(outputs[1]["text/html"]).strong == ["StateVector"]
    assert outputs[2]["text/plain"] == "(40, GCRF)"
