"""The module functions load, save and concatenate: fixed signatures, no
implementation yet (NotImplementedError after their argument checks). Python
functions, so that their annotations are the strings shown and argument errors
read exactly as Python words them."""

MODULE = "astrovelkin.state.ephemeris"

# Set by the native module before install(): the type check of `ephmeris`,
# worded as the native checks word it.
_check_ephemeris = None


def load(path: "Path | str") -> "Ephemeris":
    """Loads an ephemeris from `path` (not implemented yet)."""
    raise NotImplementedError()


def save(ephmeris: "Ephemeris", path: "Path | str") -> "None":
    """Saves `ephmeris` to `path` (not implemented yet)."""
    _check_ephemeris(ephmeris)
    raise NotImplementedError()


def concatenate(cls, *ephemeris: "Ephemeris", **kwargs) -> "Ephemeris":
    """Joins ephemerides of class `cls` into one (not implemented yet)."""
    raise NotImplementedError()


def install(module):
    """Binds load, save and concatenate in the module namespace."""
    for f in (load, save, concatenate):
        f.__module__ = MODULE
        setattr(module, f.__name__, f)
