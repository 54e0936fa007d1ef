"""Signatures for `inspect.signature` on the classes of
`astrovelkin.state.ephemeris` and on their public native methods.

Native methods carry their signature as text only (nanobind's
``__nb_signature__``, or a first docstring line ``name(self, ...) -> T``),
which `inspect` cannot read and which cannot be attached to them. `attach`
turns each text into an `inspect.Signature` (annotations kept as text,
defaults evaluated to the module's import-time objects) and:

- gives each concrete class a ``__signature__`` read from the first line of
  its docstring (``StateVectorEphemeris(epoch, r, v, frame=GCRF, mass=nan)``),
  seen on that class only, so a Python subclass keeps its own;
- replaces each public native method by a thin Python method that calls it
  and carries the signature and the docstring.
"""

from __future__ import annotations

import ast
import inspect
import math
import re

_MODULE_NAME = "astrovelkin.state.ephemeris"
_CLASSES = ("StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris")
# Public methods implemented natively; the hooks and dunders stay as they are
# (they are reached by the item protocol on hot paths).
_METHODS = ("copy", "transform_to", "to_coe", "to_geostate", "to_numpy", "to_sv")


def _defaults_namespace() -> dict:
    from astrovelkin.bodies.bodies import Earth
    from astrovelkin.frames.frames import GCRF, ITRF, TEME
    from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84

    return {"Earth": Earth, "GCRF": GCRF, "ITRF": ITRF, "TEME": TEME, "WGS84": WGS84, "nan": math.nan, "NAN": math.nan}


def _parse(text: str, names: dict, drop_first: bool = False) -> inspect.Signature:
    """The signature of `text` ("name(params) -> T" or "def name(params) -> T"):
    annotations as their text, defaults evaluated in `names`."""
    text = text.removeprefix("def ").strip()
    node = ast.parse(f"def {text}: ...").body[0]
    a = node.args

    def annotation(n):
        return inspect.Parameter.empty if n is None else ast.unparse(n)

    def default(n):
        return eval(compile(ast.Expression(n), "<signature>", "eval"), dict(names))

    P = inspect.Parameter
    params = []
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    for i, (arg, d) in enumerate(zip(positional, defaults, strict=True)):
        kind = P.POSITIONAL_ONLY if i < len(a.posonlyargs) else P.POSITIONAL_OR_KEYWORD
        params.append(
            P(arg.arg, kind, default=P.empty if d is None else default(d), annotation=annotation(arg.annotation))
        )
    if a.vararg:
        params.append(P(a.vararg.arg, P.VAR_POSITIONAL, annotation=annotation(a.vararg.annotation)))
    for arg, d in zip(a.kwonlyargs, a.kw_defaults, strict=True):
        params.append(
            P(
                arg.arg,
                P.KEYWORD_ONLY,
                default=P.empty if d is None else default(d),
                annotation=annotation(arg.annotation),
            )
        )
    if a.kwarg:
        params.append(P(a.kwarg.arg, P.VAR_KEYWORD, annotation=annotation(a.kwarg.annotation)))
    if drop_first:
        params = params[1:]
    return inspect.Signature(params, return_annotation=annotation(node.returns))


_SIGNATURE_LINE = re.compile(r"^(\w+)\((.*)\)(\s*->\s*.+)?$")


def _split_doc(doc: str | None, name: str):
    """(signature text, rest of the docstring) when the docstring opens with
    a signature line of `name`; else (None, doc)."""
    if not doc:
        return None, doc
    first, _, rest = doc.partition("\n")
    m = _SIGNATURE_LINE.match(first.strip())
    if m and m.group(1) == name:
        return first.strip(), rest.lstrip("\n")
    return None, doc


class _ClassSignature:
    """`__signature__` of one class: seen on that class only (None on its
    subclasses and instances, which `inspect` then treats as absent)."""

    def __init__(self, cls, signature):
        self.cls, self.signature = cls, signature

    def __get__(self, obj, owner=None):
        return self.signature if obj is None and owner is self.cls else None


def _method_signature(native, name: str, names: dict):
    """(signature, docstring) of a native method, or None when it has no
    signature text to read."""
    texts = getattr(native, "__nb_signature__", None)
    if not texts:
        return None
    nb_text, doc, _ = texts[0]
    text, doc = _split_doc(doc, name)
    if text is None:
        sig = _parse(nb_text, names)
        # Methods bound as (self, *args, **kwargs) take no arguments: the
        # native binder refuses any, in Python's wording.
        kinds = [p.kind for p in sig.parameters.values()][1:]
        if kinds == [inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.VAR_KEYWORD]:
            sig = sig.replace(parameters=list(sig.parameters.values())[:1], return_annotation=inspect.Signature.empty)
    else:
        sig = _parse(text, names)
    return sig, doc


def _python_method(native, class_name: str, name: str, sig, doc):
    def method(self, *args, **kwargs):
        return native(self, *args, **kwargs)

    method.__name__ = name
    method.__qualname__ = f"{class_name}.{name}"
    method.__module__ = _MODULE_NAME
    method.__doc__ = doc
    method.__signature__ = sig
    return method


def attach(module) -> None:
    """Attaches the signatures to the concrete classes of the ephemeris
    module `module` and their public native methods (called by the module at
    the end of its import)."""
    names = _defaults_namespace()
    for class_name in _CLASSES:
        cls = getattr(module, class_name)
        text, _ = _split_doc(cls.__doc__, class_name)
        if text is not None:
            sig = _parse(text, names).replace(return_annotation=inspect.Signature.empty)
            cls.__signature__ = _ClassSignature(cls, sig)
        for name in _METHODS:
            native = cls.__dict__.get(name)
            if native is None or inspect.isfunction(native):
                continue
            found = _method_signature(native, name, names)
            if found is not None:
                setattr(cls, name, _python_method(native, class_name, name, *found))
