"""The restoring function of pickled ephemerides. It is a Python function so
that pickle can store it by module and name (``astrovelkin.state.ephemeris.
_unpickle_Ephemeris``) and its argument errors read as Python words them; the
checksums and the restore are native (native/ephemeris/framework/pickling.cpp)."""

MODULE = "astrovelkin.state.ephemeris"

# Set by the native module before install(): the native restore step.
_native_unpickle = None


def _unpickle_Ephemeris(cls, checksum, state):
    """Restores an Ephemeris pickled by Ephemeris.__reduce__."""
    return _native_unpickle(cls, checksum, state)


def install(module):
    """Binds ``_unpickle_Ephemeris`` in the module namespace, where
    ``Ephemeris.__reduce__`` looks it up."""
    _unpickle_Ephemeris.__module__ = MODULE
    module._unpickle_Ephemeris = _unpickle_Ephemeris
