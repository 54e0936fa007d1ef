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

import gc
import json
import os
import pickle
import sys
import threading
import warnings

import numpy as np

warnings.simplefilter("ignore")
os.environ.setdefault("MPLBACKEND", "Agg")

from matplotlib import pyplot  # noqa: E402

from astrovelkin.frames.frames import GCRF, ITRF  # noqa: E402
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
    raise ValueError(op)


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
