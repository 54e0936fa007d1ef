"""Signatures for `inspect.signature` on the classes of
`astrovelkin.state.ephemeris` and on their public native methods.

Native methods carry their signature as text only (nanobind's
``__nb_signature__``), which `inspect` cannot read and which cannot be
attached to them. The native module describes each class and method once,
in the binder's description of its parameters (their defaults, and the
types and return type that its texts show); it makes its published texts
from that description and hands the descriptions to `attach` as rows
``(name, params, *args?, **kwargs type or None, return type or None,
annotated?)``, one parameter being ``(name, type or None, has default?,
default)``. `attach`:

- gives each concrete class a ``__signature__`` (its parameters with types
  when its docstring's first line shows them), seen on that class only, so
  that a Python subclass keeps its own;
- replaces each public native method by a thin Python method that calls it
  and carries the signature (annotations as their text) and the docstring.
"""

from __future__ import annotations

import inspect

_MODULE_NAME = "astrovelkin.state.ephemeris"


def _signature(params, var_args, kwargs, returns, annotated) -> inspect.Signature:
    P = inspect.Parameter

    def typed(annotation):
        return annotation if annotated and annotation else P.empty

    out = [
        P(name, P.POSITIONAL_OR_KEYWORD, default=default if has_default else P.empty, annotation=typed(annotation))
        for name, annotation, has_default, default in params
    ]
    if var_args:
        out.append(P("args", P.VAR_POSITIONAL))
    if kwargs is not None:
        out.append(P("kwargs", P.VAR_KEYWORD, annotation=typed(kwargs)))
    return inspect.Signature(out, return_annotation=typed(returns))


class _ClassSignature:
    """`__signature__` of one class: seen on that class only (None on its
    subclasses and instances, which `inspect` then treats as absent)."""

    def __init__(self, cls, signature):
        self.cls, self.signature = cls, signature

    def __get__(self, obj, owner=None):
        return self.signature if obj is None and owner is self.cls else None


def _python_method(native, class_name: str, name: str, sig):
    def method(self, *args, **kwargs):
        return native(self, *args, **kwargs)

    method.__name__ = name
    method.__qualname__ = f"{class_name}.{name}"
    method.__module__ = _MODULE_NAME
    method.__doc__ = native.__nb_signature__[0][1]
    method.__signature__ = sig
    return method


def attach(module, described) -> None:
    """Attaches the signatures of the rows `described` (the native
    descriptions, in the order of registration) to the classes of the
    ephemeris module `module` and their public native methods (called once,
    at the end of the module's import)."""
    for display, params, var_args, kwargs, returns, annotated in described:
        class_name, _, name = display.partition(".")
        cls = getattr(module, class_name, None)
        if not isinstance(cls, type):
            continue
        sig = _signature(params, var_args, kwargs, returns, annotated)
        if not name:
            cls.__signature__ = _ClassSignature(cls, sig.replace(return_annotation=inspect.Signature.empty))
        elif not name.startswith("_"):
            setattr(cls, name, _python_method(cls.__dict__[name], class_name, name, sig))
