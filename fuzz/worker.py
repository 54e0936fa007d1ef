"""Fuzz worker: reads cases (one JSON object a line) from stdin, runs each,
and reports on the file descriptor given as argv[1]: "start K" before case K
and one JSON result line after it. A crash or hang of the process is seen by
the driver as a start without a result.

Each case is classified as
  ok       the call returned
  clear    it raised a Python exception of an expected type with a message
           that is not the binding library's or a C++ exception's
  unclear  anything else (RuntimeError/SystemError, "incompatible function
           arguments", "std::...", ...)
and a failed call is checked for changes to the objects it was given
(changed=True when a snapshot taken before differs after).
"""

import contextlib
import gc
import io
import json
import os
import pickle
import sys
import threading
import warnings
import zipfile

import numpy as np

warnings.simplefilter("ignore")
os.environ.setdefault("MPLBACKEND", "Agg")

from matplotlib import pyplot  # noqa: E402

from astrovelkin.frames.frames import GCRF, ITRF  # noqa: E402
from astrovelkin.io import _parts  # noqa: E402
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84  # noqa: E402
from astrovelkin.state import coe as coe_module  # noqa: E402
from astrovelkin.state import ephemeris as E  # noqa: E402
from astrovelkin.time.time import Time  # noqa: E402

T0 = np.datetime64("2024-03-01T00:00:00", "ns")
MINUTE = np.timedelta64(60, "s")
GM = 3.986004418e14


class FuzzError(Exception):
    """Raised on purpose by the hostile members; always a clear error."""


CLEAR = (
    TypeError,
    ValueError,
    IndexError,
    KeyError,
    AttributeError,
    NotImplementedError,
    OverflowError,
    AssertionError,
    ZeroDivisionError,
    RecursionError,
    FuzzError,
    pickle.PickleError,
    StopIteration,
    UnicodeError,
    OSError,
    LookupError,
    ArithmeticError,
    BufferError,
    MemoryError,
)
UNCLEAR_TEXT = (
    "incompatible function arguments",
    "Invoked with types",
    "std::",
    "bad_cast",
    "nanobind",
    "Unable to convert",
    "unknown exception",
    "C++",
    "bad_alloc",
)


def epochs(n):
    return T0 + np.arange(n) * MINUTE


def rows(n):
    k = np.arange(n, dtype=np.float64)[:, None]
    return 7.0e6 + np.array([1.0, 2.0, 3.0]) * k, 7.5e3 + np.array([0.1, 0.2, 0.3]) * k


# -- hostile subclasses ------------------------------------------------------


def _hostile(base, how):
    ns = {}
    if how == "recursive_hook":
        ns["_getitem_integral"] = lambda self, i: self[i]
        ns["_getitem_selection"] = lambda self, s: self[s]
    elif how == "recursive_to_numpy":
        ns["to_numpy"] = lambda self: self.copy().to_numpy()
        ns["copy"] = lambda self: self[0:]
        ns["transform_to"] = lambda self, frame: self.to_coe().to_sv().transform_to(frame)
    elif how == "raising_hook":

        def boom(self, *a, **k):
            raise FuzzError("hook")

        for name in (
            "_getitem_integral",
            "_getitem_integral_slice",
            "_getitem_selection",
            "copy",
            "to_numpy",
            "_create_formatted_form",
            "transform_to",
        ):
            ns[name] = boom
    elif how == "str_size":
        ns["size"] = property(lambda self: "3")
    elif how == "huge_size":
        ns["size"] = property(lambda self: 2**62)
    elif how == "raising_size":

        def size(self):
            raise FuzzError("size")

        ns["size"] = property(size)
    elif how == "bad_property":
        for name in ("r", "v", "mass", "ecc", "sma", "tra", "lon", "lat", "alt", "lon_dot"):
            ns[name] = property(lambda self: np.zeros((2, 7)))
    elif how == "recursive_format":
        ns["_create_formatted_form"] = lambda self, form: str(self)
        ns["_create_formatted_frame"] = lambda self, table: repr(self)
    elif how == "bad_transform":
        ns["transform_to"] = lambda self, frame: (1, 2, 3)
    elif how == "raising_resolve":

        def resolve(self, **kwargs):
            if len(kwargs) % 2:
                raise FuzzError("resolve")
            base._resolve_parameters(self, **kwargs)

        ns["_resolve_parameters"] = resolve
    return type(f"{base.__name__}_{how}", (base,), ns)


_CLASSES = {}


def cls_of(kind, how):
    base = {"sv": E.StateVectorEphemeris, "coe": E.COEEphemeris, "geo": E.GeoStateEphemeris, "base": E.Ephemeris}[kind]
    if how in ("plain", "shadowed_hook"):
        return base
    key = (kind, how)
    if key not in _CLASSES:
        _CLASSES[key] = _hostile(base, how)
    return _CLASSES[key]


def make_eph(kind, n, how):
    cls = cls_of(kind, how)
    if kind == "base":
        eph = E._unpickle_Ephemeris(E.Ephemeris, 0x4F9DCFD, (np.arange(float(n)), Time(epochs(n)), GCRF, 0))
    elif kind == "sv":
        r, v = rows(n)
        eph = cls(epochs(n), r, v, mass=np.arange(float(n)))
    elif kind == "coe":
        eph = cls(
            epochs(n),
            sma=np.full(n, 7.0e6),
            ecc=np.linspace(0, 0.5, n),
            inc=np.full(n, 0.5),
            raa=np.zeros(n),
            arp=np.zeros(n),
            tra=np.linspace(0, 1, n),
        )
    else:
        eph = cls(epochs(n), lon=np.linspace(0, 1, n), lat=0.1, alt=4e5)
    if how == "shadowed_hook" and kind != "base":
        eph.__dict__["_getitem_integral"] = lambda i: eph[i]
    return eph


# -- values --------------------------------------------------------------------


class HostileIndex:
    def __index__(self):
        raise FuzzError("index")


class HostileFloat:
    def __float__(self):
        raise FuzzError("float")


class HostileIter:
    def __iter__(self):
        yield 1.0
        raise FuzzError("iter")

    def __len__(self):
        return 3


class HostileArray:
    def __array__(self, dtype=None, copy=None):
        raise FuzzError("array")


class HostileEq:
    def __eq__(self, other):
        raise FuzzError("eq")

    __hash__ = object.__hash__


def obj(name):
    if name == "hostile_index":
        return HostileIndex()
    if name == "hostile_float":
        return HostileFloat()
    if name == "hostile_iter":
        return HostileIter()
    if name == "hostile_array":
        return HostileArray()
    if name == "hostile_eq":
        return HostileEq()
    packed = np.zeros(3, dtype=[("a", "<f8"), ("b", "u1")])
    return {
        "object": object(),
        "type": int,
        "bytes": b"\x00" * 24,
        "bytearray": bytearray(24),
        "memoryview_i": memoryview(np.arange(3)),
        "memoryview_packed": memoryview(packed["a"]),
        "frame": ITRF,
        "ellipsoid": WGS84,
        "time": Time(epochs(3)),
        "time_scalar": Time("2024-03-01T00:00:00"),
        "timedelta": np.timedelta64(30, "s"),
        "datetime": np.datetime64("2024-03-01T00:00:30"),
        "nan": float("nan"),
        "inf": float("inf"),
        "ninf": -float("inf"),
        "big_float": 1e308,
        "np_int": np.int64(2),
        "np_bool": np.bool_(True),
        "lambda": lambda *a: a,
    }[name]


def array(dtype, shape, layout, fill):
    size = int(np.prod(shape)) if shape else 1
    base = {
        "arange": np.arange(size, dtype=float) * 1e5 + 7e6,
        "zeros": np.zeros(size),
        "nan": np.full(size, np.nan),
        "inf": np.full(size, np.inf),
        "big": np.full(size, 1e300),
    }[fill]
    if dtype == "O":
        a = base.astype(object)
    elif dtype == "U3":
        a = base.astype("U3")
    else:
        with np.errstate(all="ignore"):
            a = base.astype(dtype)
    a = a.reshape(shape)
    if layout == "f":
        a = np.asfortranarray(a)
    elif layout == "strided":
        big = np.repeat(a[..., None], 2, axis=-1) if a.ndim else a
        a = big[..., 0] if a.ndim else a
    elif layout == "packed" and dtype == "f8" and a.ndim == 1:
        rec = np.zeros(a.shape, dtype=[("a", "<f8"), ("b", "u1")])
        rec["a"] = a
        a = rec["a"]
    elif layout == "readonly":
        a.flags.writeable = False
    elif layout == "reversed" and a.ndim:
        a = a[::-1]
    return a


def good(what, n):
    r, v = rows(n)
    return {
        "epoch": epochs(n),
        "rows": r,
        "frame": GCRF,
        "series": np.linspace(1, 2, n),
        "ellipsoid": WGS84,
        "sma": np.full(n, 7e6),
        "ecc": np.full(n, 0.1),
    }[what]


def build(value, n=3):
    tag = value[0]
    if tag == "none":
        return None
    if tag in ("int", "float", "str", "bool"):
        return value[1]
    if tag == "obj":
        return obj(value[1])
    if tag == "array":
        return array(*value[1:])
    if tag == "list":
        return [build(x, n) for x in value[1]]
    if tag == "tuple":
        return tuple(build(x, n) for x in value[1])
    if tag == "dict":
        return {k: build(x, n) for k, x in value[1].items()}
    if tag == "slice":
        parts = []
        for p in value[1:]:
            if p == "timedelta":
                p = np.timedelta64(60, "s")
            elif isinstance(p, str):
                p = np.datetime64(p)
            parts.append(p)
        return slice(*parts)
    if tag == "eph":
        return make_eph(value[1], value[2], value[3])
    if tag == "good":
        return good(value[1], n)
    raise ValueError(f"unknown tag {tag}")


# -- snapshots -----------------------------------------------------------------

STATE_NAMES = (
    "r",
    "v",
    "mass",
    "ecc",
    "sma",
    "inc",
    "raa",
    "arp",
    "tra",
    "slr",
    "lon",
    "lat",
    "alt",
    "lon_dot",
    "lat_dot",
    "alt_dot",
    "GM",
    "Re",
)


def snapshot(x):
    """What a failed call must leave as it was: the stored series (read
    natively, past any subclass property), epochs, frame and dictionary."""
    if not isinstance(x, E.Ephemeris):
        if isinstance(x, np.ndarray):
            return ("array", x.tobytes() if x.dtype != object else repr(x.tolist()))
        return None
    parts = [type(x).__name__]
    for name in STATE_NAMES:
        for cls in type(x).__mro__:
            if cls.__module__ == E.__name__ and name in cls.__dict__:
                try:
                    val = cls.__dict__[name].__get__(x)
                    parts.append((name, np.asarray(val).tobytes()))
                except Exception as exc:
                    parts.append((name, type(exc).__name__))
                break
    for name in ("epoch", "frame"):
        try:
            parts.append((name, id(E.Ephemeris.__dict__[name].__get__(x))))
        except Exception as exc:
            parts.append((name, type(exc).__name__))
    parts.append(("dict", repr(sorted(getattr(x, "__dict__", {}).keys()))))
    return parts


# -- running -------------------------------------------------------------------


def method_call(eph, name, args, kwargs):
    if name == "str":
        return str(eph)
    if name == "repr":
        return repr(eph)
    if name == "len":
        return len(eph)
    if name == "contains":
        return (args[0] if args else None) in eph
    if name == "iter":
        return list(eph)[:3]
    if name == "pairwise":
        return list(eph.pairwise())[:3]
    member = getattr(eph, name)
    if not callable(member) or isinstance(member, np.ndarray):
        return member
    result = member(*args, **kwargs)
    if name == "plot":
        pyplot.close("all")
    return result


def run_case(case):
    op = case["op"]
    involved = []
    if op == "construct":
        cls = cls_of(case["kind"], case["hostile"])
        args = [build(a) for a in case["args"]]
        kwargs = {k: build(a) for k, a in case["kwargs"].items()}
        involved = args + list(kwargs.values())
        return involved, lambda: cls(*args, **kwargs)
    if op == "getitem":
        eph, key = build(case["target"]), build(case["key"])
        return [eph, key], lambda: eph[key]
    if op == "fget":
        owner = {"sv": E.StateVectorEphemeris, "coe": E.COEEphemeris, "geo": E.GeoStateEphemeris, "base": E.Ephemeris}[
            case["cls"]
        ]
        target = build(case["target"])
        prop = owner.__dict__.get(case["name"]) or getattr(owner, case["name"], None)
        if prop is None or not hasattr(prop, "fget"):
            return [target], lambda: getattr(owner, case["name"])
        return [target], lambda: prop.fget(target)
    if op == "buffer":
        eph = build(case["target"])
        key = build(case["key"])
        value = None if case["value"] is None else build(case["value"])
        first = None if case["first"] is None else build(case["first"])

        def go():
            buf = eph._lon
            if first is not None:
                buf = buf[first]
            np.asarray(buf)
            memoryview(buf)
            if value is None:
                return buf[key]
            buf[key] = value

        return [eph], go
    if op == "method":
        eph = build(case["target"])
        args = [build(a) for a in case["args"]]
        kwargs = {k: build(a) for k, a in case["kwargs"].items()}
        return [eph] + args + list(kwargs.values()), lambda: method_call(eph, case["name"], args, kwargs)
    if op == "restore":
        cls = {
            "base": E.Ephemeris,
            "sub": cls_of("base", "raising_hook"),
            "sv": E.StateVectorEphemeris,
            "int": int,
            "none": None,
        }[case["cls"]]
        checksum, state = build(case["checksum"]), build(case["state"])
        target = make_eph("base", 3, "plain")
        if case["how"] == "setstate":
            return [target], lambda: target.__setstate__(state)
        if case["how"] == "unpickle":
            return [], lambda: E._unpickle_Ephemeris(cls, checksum, state)

        def roundtrip():
            eph = E._unpickle_Ephemeris(cls, checksum, state)
            np.asarray(eph.mass).sum()
            eph.__reduce__()
            return pickle.loads(pickle.dumps(eph))

        return [], roundtrip
    if op == "kernel":
        fn = getattr(coe_module, case["name"])
        args = [build(a) for a in case["args"]]
        kwargs = {k: build(a) for k, a in case["kwargs"].items()}
        return [], lambda: fn(*args, **kwargs)
    if op == "module":
        args = [build(a) for a in case["args"]]
        kwargs = {k: build(a) for k, a in case["kwargs"].items()}
        name = case["name"]
        if name == "new":
            return [], lambda: E.Ephemeris.__new__(*args, **kwargs)
        if name == "unpickle_fn":
            return [], lambda: E._unpickle_Ephemeris(*args, **kwargs)
        if name == "rebind_coe_dt":
            eph = make_eph("coe", 3, "plain")

            def rebound():
                saved = E.COE_dt
                E.COE_dt = type("Names", (), {"names": tuple(args) or (1,)})()
                try:
                    return eph[0]
                finally:
                    E.COE_dt = saved

            return [eph], rebound
        return [], lambda: getattr(E, name)(*args, **kwargs)
    if op == "file":
        return [], file_call(case, os.getcwd())
    raise ValueError(op)


# -- damaged and hostile files and tables -------------------------------------

# Changes that leave a native file readable as it was: the ephemeris read
# back must be the one saved, bit for bit.
BENIGN = {("compress", "deflate")}


class Unclear(RuntimeError):
    """A file case that ended without a clear outcome: an error that names
    neither the file nor the problem, or input accepted silently."""


def _npy(array):
    buf = io.BytesIO()
    np.lib.format.write_array(buf, np.asarray(array), allow_pickle=True)
    return buf.getvalue()


def _with_shape(data, shape):
    """The .npy member `data` with its header declaring `shape` instead."""
    f = io.BytesIO(data)
    np.lib.format.read_magic(f)
    _, fortran, dtype = np.lib.format.read_array_header_1_0(f)
    out = io.BytesIO()
    header = {"descr": np.lib.format.dtype_to_descr(dtype), "fortran_order": fortran, "shape": tuple(shape)}
    np.lib.format.write_array_header_1_0(out, header)
    return out.getvalue() + data[f.tell() :]


def _retyped(data, dtype):
    """The .npy member `data` with its array cast to `dtype` (as it was when
    earlier changes left it unreadable)."""
    try:
        return _npy(np.lib.format.read_array(io.BytesIO(data), allow_pickle=True).astype(dtype))
    except (ValueError, EOFError, TypeError):
        return data


def _meta_of(members):
    try:
        meta = json.loads(np.lib.format.read_array(io.BytesIO(dict(members)["meta.npy"])).tobytes())
    except (KeyError, ValueError, RecursionError):  # already changed beyond reading
        return {}
    return meta if isinstance(meta, dict) else {}


def _meta_member(text):
    return _npy(np.frombuffer(text.encode("utf-8", "surrogatepass"), dtype=np.uint8))


def native_file(case, path):
    """Writes the changed native file of the case to `path`; returns the
    ephemeris saved and whether the changes keep it readable as it was."""
    eph = make_eph(case["kind"], case["n"], "plain")
    E.save(eph, path)
    with zipfile.ZipFile(path) as z:
        members = [(i.filename, z.read(i)) for i in z.infolist()]
    compression, raw_changes, benign = zipfile.ZIP_STORED, [], True
    for change in case["changes"]:
        what = change[0]
        benign = benign and tuple(change[:2]) in BENIGN
        name = f"{change[1]}.npy" if what in ("dup", "drop", "shape", "dtype", "cut") else None
        if what == "dup":
            members += [m for m in members if m[0] == name][:1]
        elif what == "drop":
            members = [m for m in members if m[0] != name]
        elif what == "shape":
            members = [(n, _with_shape(d, change[2]) if n == name else d) for n, d in members]
        elif what == "dtype":
            members = [(n, _retyped(d, change[2]) if n == name else d) for n, d in members]
        elif what == "cut":
            members = [(n, d[: -change[2]] if n == name else d) for n, d in members]
        elif what == "meta":
            value = change[2]
            meta = {**_meta_of(members), change[1]: value}
            text = json.dumps(meta).replace('"HUGE"', "1" + "0" * 400)
            members = [(n, _meta_member(text) if n == "meta.npy" else d) for n, d in members]
        elif what == "deep":
            members = [
                (n, _meta_member("[" * change[1] + "]" * change[1]) if n == "meta.npy" else d) for n, d in members
            ]
        elif what == "compress":
            compression = {"deflate": zipfile.ZIP_DEFLATED, "lzma": zipfile.ZIP_LZMA, "bzip2": zipfile.ZIP_BZIP2}[
                change[1]
            ]
        elif what == "bomb":
            members = [(n, _npy(np.zeros((change[1], 3))) if n == "r.npy" else d) for n, d in members]
            compression = zipfile.ZIP_DEFLATED
        else:
            raw_changes.append(change)
    with zipfile.ZipFile(path, "w", compression) as z:
        for n, d in members:
            z.writestr(n, d)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    for change in raw_changes:
        if change[0] == "flip" and data:
            data[min(int(change[1] * len(data)), len(data) - 1)] = change[2]
        elif change[0] == "truncate":
            del data[int(change[1] * len(data)) :]
    with open(path, "wb") as f:
        f.write(bytes(data))
    return eph, benign


def text_file(case, path):
    """Writes the changed head of a shipped Earth-orientation file."""
    from astrovelkin.frames import earth_orientation as eo

    source = eo._shipped_file()
    if case["source"] == "c04":
        source = source.parent / "eopc04.1962-now"
    with open(source, "rb") as f:
        lines = [f.readline() for _ in range(26)]
    lines = [line.rstrip(b"\r\n") for line in lines]
    newline = b"\n"
    for change in case["changes"]:
        what = change[0]
        i = change[1] % len(lines) if len(change) > 1 and lines else 0
        if what == "char" and lines:
            line = lines[i].ljust(change[2] + 1)
            lines[i] = line[: change[2]] + change[3].encode("latin-1") + line[change[2] + 1 :]
        elif what == "long" and lines:
            lines[i] = lines[i] + b"9" * change[2]
        elif what == "dup_line" and lines:
            lines.insert(i, lines[i])
        elif what == "drop_line" and lines:
            del lines[i]
        elif what == "swap" and lines:
            j = change[2] % len(lines)
            lines[i], lines[j] = lines[j], lines[i]
        elif what == "mjd" and lines:
            at = (16, 26) if case["source"] == "c04" else (7, 15)
            line = lines[i].ljust(at[1])
            lines[i] = line[: at[0]] + change[2].encode().rjust(at[1] - at[0])[: at[1] - at[0]] + line[at[1] :]
        elif what == "crlf":
            newline = b"\r\n"
        elif what == "empty":
            lines = []
    with open(path, "wb") as f:
        f.write(newline.join(lines) + (newline if lines else b""))


def _column_of_kind(df, col, kind):
    import pandas as pd

    if kind == "datetime":
        return pd.Series(df.index, index=df.index)
    if kind == "timedelta":
        return pd.to_timedelta(col.fillna(0), unit="s")
    if kind == "complex":
        return col + 1j
    if kind == "bool":
        return col > 0
    if kind in ("str", "object", "float32"):
        return col.astype({"str": str, "object": object, "float32": np.float32}[kind])
    if kind in ("Int64", "int"):
        return col.fillna(0).round().astype("Int64" if kind == "Int64" else np.int64)
    return pd.Series([10**400] * len(col), index=df.index, dtype=object)  # "huge"


def _index_of_kind(index, kind):
    import pandas as pd

    if kind == "naive":
        return index.tz_localize(None)
    if kind == "NaT":
        return index.insert(0, pd.NaT)[: len(index)]
    if kind == "far":
        return index.as_unit("s") + pd.Timedelta(days=200_000)
    if kind == "range":
        return pd.RangeIndex(len(index))
    if kind == "unsorted":
        return index[::-1]
    if kind == "dup":
        return index[:1].repeat(len(index))
    return index.as_unit("s")  # "seconds"


def _changed(df, change):
    import pandas as pd

    what = change[0]
    if what == "col" and change[1] in df.columns:
        df[change[1]] = _column_of_kind(df, df[change[1]], change[2])
    elif what == "drop" and change[1] in df.columns:
        df = df.drop(columns=change[1])
    elif what == "dup" and change[1] in df.columns:
        df = pd.concat([df, df[[change[1]]]], axis=1)
    elif what == "attrs":
        df.attrs[change[1]] = 10**400 if change[2] == "HUGE" else change[2]
    elif what == "index" and len(df):
        df.index = _index_of_kind(df.index, change[1])
    return df


def changed_table(case):
    """The DataFrame of an ephemeris with the changes of the case; whether a
    column of a kind that is no number was put in."""
    eph = make_eph(case["kind"], case["n"], "plain")
    df = eph.to_pandas()
    for change in case["changes"]:
        # A change that does not apply to what earlier ones made is skipped.
        with contextlib.suppress(TypeError, ValueError, AttributeError):
            df = _changed(df, change)
    # The columns the reader takes that hold something else than real numbers.
    read = [*_parts.COLUMNS[type(eph).__name__], "mass"]
    wrong = any(df[c].dtype.kind not in "iuf" for c in df.columns.unique() if c in read and df[[c]].shape[1] == 1)
    return df, wrong


def _same(a, b):
    """Whether two ephemerides hold the same kind, constants and series, bit for bit."""
    (ka, ca, xa), (kb, cb, xb) = _parts.parts(a), _parts.parts(b)
    return ka == kb and ca == cb and all(xa[k].tobytes() == xb[k].tobytes() for k in xa)


def file_call(case, scratch):
    """The thunk of a file case: reads the file (or table) and turns an
    unclear ending into `Unclear`."""
    fmt = case["format"]
    cls = {"sv": E.StateVectorEphemeris, "coe": E.COEEphemeris, "geo": E.GeoStateEphemeris}[case["kind"]]
    path = os.path.join(scratch, "case.npz" if fmt == "native" else "case.txt")
    if fmt == "table":
        df, wrong = changed_table(case)

        def read_table():
            out = cls.from_pandas(df)
            if wrong:
                raise Unclear(f"from_pandas accepted a column that holds no numbers: {dict(df.dtypes.astype(str))}")
            return out

        return read_table
    if fmt == "native":
        eph, benign = native_file(case, path)
    else:
        text_file(case, path)
        benign = False

    def read():
        from astrovelkin.frames.earth_orientation import EarthOrientation

        try:
            out = E.load(path) if fmt == "native" else EarthOrientation.from_file(path)
        except (ValueError, TypeError, OSError) as exc:
            if path not in str(exc):
                raise Unclear(f"the error does not name the file: {type(exc).__name__}: {exc}") from None
            if benign:
                raise Unclear(f"a readable file was refused: {exc}") from None
            raise
        except BaseException as exc:
            raise Unclear(f"{type(exc).__name__}: {exc}") from None
        if benign and not _same(out, eph):
            raise Unclear("the file was read back differently")
        return out

    return read


def safe_str(exc):
    # The message of a KeyError is the repr of its key, which may be a
    # hostile object whose text form raises.
    try:
        return str(exc)
    except Exception as inner:
        return f"<str() failed: {type(inner).__name__}>" if not isinstance(exc, KeyError) else ""


def classify(exc):
    message = safe_str(exc)
    text = f"{type(exc).__name__}: {message}"
    if isinstance(exc, (RuntimeError, SystemError)) and not isinstance(exc, (RecursionError, NotImplementedError)):
        return "unclear", text
    if isinstance(exc, CLEAR):
        if any(marker in message for marker in UNCLEAR_TEXT):
            return "unclear", text
        return "clear", text
    return "unclear", text


def main():
    out = os.fdopen(int(sys.argv[1]), "w", buffering=1)
    sys.setrecursionlimit(int(os.environ.get("FUZZ_RECURSION_LIMIT", "1000")))
    for line in sys.stdin:
        k, case = json.loads(line)
        out.write(f"start {k}\n")
        result = {"k": k, "status": "ok", "changed": False}
        try:
            involved, thunk = run_case(case)
            before = [snapshot(x) for x in involved]
        except Exception as exc:  # building the inputs failed: a harness fault, not a finding
            result.update(status="setup", detail=f"{type(exc).__name__}: {exc}")
            out.write(json.dumps(result) + "\n")
            continue
        try:
            thunk()
        except BaseException as exc:
            try:
                result["status"], result["detail"] = classify(exc)
                after = [snapshot(x) for x in involved]
                result["changed"] = before != after
            except Exception as inner:
                result.update(status="setup", detail=f"classifying: {type(inner).__name__}")
        finally:
            pyplot.close("all")
        out.write(json.dumps(result) + "\n")
        del involved, thunk
        if k % 50 == 0:
            gc.collect()


if __name__ == "__main__":
    # Cases run on a thread with a small stack, as a user's worker thread
    # might have: deep re-entry must end in RecursionError there too.
    threading.stack_size(int(os.environ.get("FUZZ_STACK", str(1 << 20))))
    t = threading.Thread(target=main)
    t.start()
    t.join()
