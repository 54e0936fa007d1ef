"""The Earth-orientation model in force where a call names none.

`Time` reads it for UT1 (``Time.ut1()``, ``jd("ut1")``) and the frame
transformations for the Earth's orientation, while the model itself
(:mod:`astrovelkin.frames.earth_orientation`) is built of Times. So the
model in force is held here, below both: that module sets it
(`set_earth_orientation`) and reads it here (`get_earth_orientation`), and
this module imports neither.

While none is set, the model in force is the IERS data shipped with the
package, which only the model's module reads: it is reached by name the
first time it is needed (as the package's lazy names are), so that
importing `Time` imports nothing of the frames.
"""

import importlib

# The model set by set_earth_orientation, or None for the default. Replaced
# by assigning one reference, so that a reader sees the old model or the new
# one, never a mix.
current = None

# The module and the function of it that give the default model (reading
# the shipped data once, there).
_DEFAULT = ("astrovelkin.frames.earth_orientation", "_shipped")
_default = None


def get():
    """The model in force: the one set, else the default."""
    model = current
    if model is not None:
        return model
    global _default
    if _default is None:
        module, name = _DEFAULT
        _default = getattr(importlib.import_module(module), name)
    return _default()
