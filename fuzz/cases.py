"""The fuzz cases: hypothesis strategies that draw plain data (lists, dicts,
numbers, text), so that a case can be sent to a worker process, written to
the report and replayed. The worker (fuzz/worker.py) turns the data into
objects and calls the public API with them.

A value is a tagged list, e.g. ["float", 1.5], ["array", "f8", [3, 3], "c"],
["eph", "sv", 3, "plain"]; see worker.build for the tags.

File cases damage or forge the inputs of the readers (native files,
Earth-orientation files, DataFrames): each must be read exactly or refused
with an error that names the file; see worker.file_call.
"""

from hypothesis import strategies as st

KINDS = ["sv", "coe", "geo", "base"]
# Python subclasses that attack the native layer: re-entrant hooks, members
# that raise or return the wrong thing, shadowing instance attributes.
HOSTILE = [
    "plain",
    "plain",
    "plain",
    "recursive_hook",
    "recursive_to_numpy",
    "raising_hook",
    "str_size",
    "huge_size",
    "raising_size",
    "bad_property",
    "shadowed_hook",
    "recursive_format",
    "bad_transform",
    "raising_resolve",
]
DTYPES = ["f8", "f8", "f8", "i8", "f4", ">f8", "O", "?", "U3", "c16"]
LAYOUTS = ["c", "c", "f", "strided", "packed", "readonly", "reversed"]
FRAMES = ["GCRF", "ITRF", "TEME", "gcrf", "nowhere"]
OBJECTS = [
    "hostile_index",
    "hostile_float",
    "hostile_iter",
    "hostile_array",
    "hostile_eq",
    "object",
    "type",
    "bytes",
    "bytearray",
    "memoryview_i",
    "memoryview_packed",
    "frame",
    "ellipsoid",
    "time",
    "time_scalar",
    "timedelta",
    "datetime",
    "nan",
    "inf",
    "ninf",
    "big_float",
    "np_int",
    "np_bool",
    "lambda",
]

KEYWORDS = {
    "sv": ["epoch", "r", "v", "frame", "mass"],
    "coe": [
        "epoch",
        "frame",
        "GM",
        "Re",
        "mass",
        "sma",
        "orp",
        "mnm",
        "ecc",
        "pge",
        "apg",
        "inc",
        "raa",
        "arp",
        "tra",
        "mea",
        "eca",
        "slr",
    ],
    "geo": ["epoch", "lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot", "frame", "ell", "mass"],
    "base": ["x"],
}
REQUIRED = {
    "sv": ["epoch", "r", "v"],
    "coe": ["epoch", "sma", "ecc", "inc", "raa", "arp", "tra"],
    "geo": ["epoch"],
    "base": [],
}
METHODS = [
    "copy",
    "to_numpy",
    "to_sv",
    "transform_to",
    "to_coe",
    "to_geostate",
    "plot",
    "pairwise",
    "iter",
    "__reduce__",
    "__reduce_ex__",
    "__setstate__",
    "_resolve_parameters",
    "_getitem_integral",
    "_getitem_integral_slice",
    "_getitem_selection",
    "_get_header",
    "_get_body",
    "str",
    "repr",
    "len",
    "contains",
    "size",
    "mass",
    "r",
    "v",
    "x",
    "ecc",
    "sma",
    "pge",
    "apg",
    "orp",
    "mea",
    "eca",
    "lon",
    "_lon",
    "lat_dot",
    "ell",
    "frame",
    "epoch",
    "GM",
]
KERNELS = [
    "c_sma_from_orp",
    "c_sma_from_mnm",
    "c_ecc_from_sma_pge",
    "c_ecc_from_sma_apg",
    "c_sma_from_ecc_pge",
    "c_sma_from_ecc_apg",
    "c_ecc_from_pge_apg",
    "c_sma_from_pge_apg",
    "c_tra_from_mea",
    "c_tra_from_eca",
    "c_pge_from_sma_ecc",
    "c_apg_from_sma_ecc",
]

ints = st.one_of(
    st.integers(-5, 5), st.sampled_from([2**31, -(2**31) - 1, 2**63 - 1, -(2**63), 2**64, -(2**70), 10**400])
)
floats = st.floats(allow_nan=True, allow_infinity=True)
texts = st.sampled_from(["", "op", "si", "GCRF", "2024-03-01T00:00:00", "5800", "x" * 300, "ecc", "\x00", "\udcff"])


def _scalar():
    return st.one_of(
        st.just(["none"]),
        st.builds(lambda v: ["int", v], ints),
        st.builds(lambda v: ["float", v], floats),
        st.builds(lambda v: ["str", v], texts),
        st.builds(lambda v: ["bool", v], st.booleans()),
        st.builds(lambda v: ["obj", v], st.sampled_from(OBJECTS)),
    )


def _array():
    shape = st.one_of(st.lists(st.integers(0, 4), min_size=0, max_size=3), st.just([3]), st.just([3, 3]))
    return st.builds(
        lambda d, s, layout, f: ["array", d, s, layout, f],
        st.sampled_from(DTYPES),
        shape,
        st.sampled_from(LAYOUTS),
        st.sampled_from(["arange", "zeros", "nan", "inf", "big"]),
    )


def _slice():
    part = st.one_of(
        st.none(), ints, st.sampled_from(["2024-03-01T00:00:00", "2024-03-01T00:01:30"]), st.just("timedelta")
    )
    return st.builds(lambda a, b, c: ["slice", a, b, c], part, part, part)


def _eph(depth):
    return st.builds(
        lambda k, n, h: ["eph", k, n, h],
        st.sampled_from(KINDS),
        st.sampled_from([0, 1, 3, 3, 4]),
        st.sampled_from(HOSTILE),
    )


values = st.deferred(
    lambda: st.one_of(
        _scalar(),
        _scalar(),
        _array(),
        _array(),
        _slice(),
        _eph(0),
        st.builds(lambda xs: ["list", xs], st.lists(_scalar(), max_size=4)),
        st.builds(lambda xs: ["tuple", xs], st.lists(st.one_of(_scalar(), _array()), max_size=6)),
    )
)


@st.composite
def constructor(draw):
    kind = draw(st.sampled_from(["sv", "sv", "coe", "coe", "geo", "geo", "base"]))
    names = KEYWORDS[kind]
    n_pos = draw(st.integers(0, min(len(names), 4) + 1))
    args = [draw(_good_or_bad(kind, names[i] if i < len(names) else "extra")) for i in range(n_pos)]
    # Keywords mostly among the parameters not given by position; now and
    # then a repeated or an unknown one.
    rest = names[n_pos:] or names
    extra = draw(st.sampled_from([[], [], [], [], ["bogus"], names[:1]]))
    chosen = draw(st.lists(st.sampled_from(rest), unique=True, max_size=len(rest)))
    # Usually every required parameter is there, so that the call gets past
    # the binder to the checks of the values.
    if draw(st.integers(0, 4)):
        chosen += [k for k in REQUIRED[kind] if k in rest and k not in chosen]
    chosen += extra
    kwargs = {k: draw(_good_or_bad(kind, k)) for k in chosen}
    return {"op": "construct", "kind": kind, "hostile": draw(st.sampled_from(HOSTILE)), "args": args, "kwargs": kwargs}


def _good_or_bad(kind, name):
    """Mostly valid values for the named argument, so that construction gets
    past the first check often enough to reach the later ones."""
    good = {
        "epoch": ["good", "epoch"],
        "r": ["good", "rows"],
        "v": ["good", "rows"],
        "frame": ["good", "frame"],
        "mass": ["good", "series"],
        "ell": ["good", "ellipsoid"],
        "GM": ["float", 3.986004418e14],
        "Re": ["float", 6378137.0],
        "sma": ["good", "sma"],
        "ecc": ["good", "ecc"],
    }.get(name, ["good", "series"])
    return st.one_of(st.just(good), st.just(good), st.just(good), st.just(good), values)


@st.composite
def call(draw):
    target = draw(_eph(0))
    op = draw(st.sampled_from(["method", "method", "method", "getitem", "getitem", "fget", "buffer"]))
    if op == "getitem":
        return {"op": "getitem", "target": target, "key": draw(st.one_of(values, _slice(), _slice()))}
    if op == "fget":
        return {
            "op": "fget",
            "cls": draw(st.sampled_from(["sv", "coe", "geo", "base"])),
            "name": draw(
                st.sampled_from(["r", "v", "mass", "size", "frame", "ecc", "pge", "lon", "_lon", "ell", "GM", "epoch"])
            ),
            "target": draw(values),
        }
    if op == "buffer":
        return {
            "op": "buffer",
            "target": ["eph", "geo", draw(st.sampled_from([0, 1, 3, 5])), "plain"],
            "first": draw(st.one_of(st.none(), _slice())),
            "key": draw(st.one_of(values, _slice())),
            "value": draw(st.one_of(st.none(), _scalar())),
        }
    name = draw(st.sampled_from(METHODS))
    args = draw(st.lists(values, max_size=4))
    kwargs = draw(
        st.dictionaries(
            st.sampled_from(
                [
                    "frame",
                    "GM",
                    "Re",
                    "ell",
                    "units",
                    "show",
                    "plot_mass",
                    "state",
                    "sma",
                    "ecc",
                    "inc",
                    "raa",
                    "arp",
                    "tra",
                    "item",
                    "bogus",
                ]
            ),
            values,
            max_size=3,
        )
    )
    return {"op": "method", "target": target, "name": name, "args": args, "kwargs": kwargs}


@st.composite
def restore(draw):
    mass = draw(st.one_of(st.just(["none"]), _array(), st.builds(lambda v: ["obj", v], st.sampled_from(OBJECTS))))
    state = [
        mass,
        draw(st.sampled_from([["none"], ["obj", "time"], ["str", "2024"], ["obj", "time_scalar"]])),
        draw(st.sampled_from([["none"], ["obj", "frame"], ["str", "GCRF"]])),
        draw(st.one_of(_scalar())),
    ]
    state += draw(
        st.lists(
            st.one_of(
                st.builds(lambda d: ["dict", d], st.dictionaries(st.sampled_from(["a", "b"]), _scalar(), max_size=2)),
                _scalar(),
            ),
            max_size=2,
        )
    )
    how = draw(st.sampled_from(["setstate", "unpickle", "unpickle", "roundtrip"]))
    return {
        "op": "restore",
        "how": how,
        "cls": draw(st.sampled_from(["base", "base", "sub", "sv", "int", "none"])),
        "checksum": draw(st.one_of(st.just(["int", 0x4F9DCFD]), st.just(["int", 0x08EC2C2]), _scalar())),
        "state": ["tuple", state] if draw(st.booleans()) or True else draw(values),
    }


@st.composite
def kernel(draw):
    return {
        "op": "kernel",
        "name": draw(st.sampled_from(KERNELS)),
        "args": draw(st.lists(_scalar(), max_size=4)),
        "kwargs": draw(
            st.dictionaries(st.sampled_from(["orp", "GM", "sma", "ecc", "Re", "mea", "x"]), _scalar(), max_size=2)
        ),
    }


@st.composite
def module_call(draw):
    return {
        "op": "module",
        "name": draw(st.sampled_from(["load", "save", "concatenate", "new", "unpickle_fn", "rebind_coe_dt"])),
        "args": draw(st.lists(values, max_size=4)),
        "kwargs": draw(st.dictionaries(st.sampled_from(["path", "ephmeris", "cls", "x"]), values, max_size=2)),
    }


# -- damaged and hostile files and tables ------------------------------------
# A file case names a good file (a saved ephemeris, the head of a shipped
# Earth-orientation file, a DataFrame of an ephemeris) and the changes made
# to it; the worker makes the file and reads it. See worker.FILE_CHANGES.

MEMBERS = ["meta", "epoch", "r", "v", "mass", "ecc", "sma", "lon"]
META_KEYS = ["GM", "Re", "class", "frame", "version", "attributes", "ell", "format"]
json_values = st.one_of(
    st.none(),
    st.booleans(),
    ints,
    st.floats(),
    texts,
    st.just("HUGE"),  # a number of 401 digits
    st.lists(st.one_of(ints, texts), max_size=3),
    st.dictionaries(st.sampled_from(["a", "f", "name"]), st.one_of(ints, st.floats(), texts), max_size=3),
)
_native_change = st.one_of(
    st.builds(lambda m: ["dup", m], st.sampled_from(MEMBERS)),
    st.builds(lambda m: ["drop", m], st.sampled_from(MEMBERS)),
    st.builds(
        lambda m, s: ["shape", m, s],
        st.sampled_from(MEMBERS),
        st.lists(st.sampled_from([0, 1, 2, 3, 4, 7, -1, -4, 10**11, 2**62]), max_size=3),
    ),
    st.builds(
        lambda m, d: ["dtype", m, d], st.sampled_from(MEMBERS), st.sampled_from(["f4", ">f8", "i8", "u1", "O", "c16"])
    ),
    st.builds(lambda k, v: ["meta", k, v], st.sampled_from(META_KEYS), json_values),
    st.builds(lambda d: ["deep", d], st.sampled_from([50, 101, 1000, 100_000])),
    st.builds(lambda c: ["compress", c], st.sampled_from(["deflate", "deflate", "lzma", "bzip2"])),
    st.builds(lambda n: ["bomb", n], st.sampled_from([10**4, 10**5, 6 * 10**5])),
    st.builds(lambda m, k: ["cut", m, k], st.sampled_from(MEMBERS), st.integers(1, 40)),
    st.builds(lambda f, b: ["flip", f, b], st.floats(0, 1), st.integers(0, 255)),
    st.builds(lambda f: ["truncate", f], st.floats(0, 1)),
)
_text_change = st.one_of(
    st.builds(
        lambda i, c, ch: ["char", i, c, ch],
        st.integers(0, 20),
        st.integers(0, 220),
        st.sampled_from([" ", "9", "-", "x", "\x00", "e", ".", "1", "I", "P", "\xe9"]),
    ),
    st.builds(lambda i, w: ["long", i, w], st.integers(0, 20), st.sampled_from([300, 5000, 100_000])),
    st.builds(lambda i: ["dup_line", i], st.integers(0, 20)),
    st.builds(lambda i: ["drop_line", i], st.integers(0, 20)),
    st.builds(lambda i, j: ["swap", i, j], st.integers(0, 20), st.integers(0, 20)),
    st.builds(
        lambda i, v: ["mjd", i, v], st.integers(0, 20), st.sampled_from(["99999.00", "-99999.0", "1e300", "nan"])
    ),
    st.just(["crlf"]),
    st.just(["empty"]),
)
TABLE_KINDS = ["datetime", "timedelta", "complex", "bool", "str", "object", "Int64", "float32", "int", "huge"]
_table_change = st.one_of(
    st.builds(
        lambda c, k: ["col", c, k], st.sampled_from(["r_x", "v_z", "mass", "ecc", "lon"]), st.sampled_from(TABLE_KINDS)
    ),
    st.builds(lambda c: ["drop", c], st.sampled_from(["r_x", "mass", "ecc", "lon"])),
    st.builds(lambda c: ["dup", c], st.sampled_from(["r_x", "mass", "ecc", "lon"])),
    st.builds(lambda k, v: ["attrs", k, v], st.sampled_from(["GM", "Re", "class", "frame", "ell"]), json_values),
    st.builds(lambda k: ["index", k], st.sampled_from(["naive", "NaT", "far", "range", "unsorted", "dup", "seconds"])),
)


@st.composite
def file_case(draw):
    fmt = draw(st.sampled_from(["native", "native", "native", "eop", "table", "table"]))
    change = {"native": _native_change, "eop": _text_change, "table": _table_change}[fmt]
    return {
        "op": "file",
        "format": fmt,
        "kind": draw(st.sampled_from(["sv", "coe", "geo"])),
        "source": draw(st.sampled_from(["finals", "c04"])),
        "n": draw(st.sampled_from([0, 1, 3, 4])),
        "changes": draw(st.lists(change, max_size=3)),
    }


cases = st.one_of(
    constructor(), constructor(), call(), call(), call(), call(), restore(), kernel(), module_call(), file_case()
)
