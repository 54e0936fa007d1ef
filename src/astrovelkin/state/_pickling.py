"""The restoring function of pickled ephemerides. It is a Python function so
that pickle can store it by module and name (``astrovelkin.state.ephemeris.
_unpickle_Ephemeris``) and its argument errors read as Python words them; the
checksums and the restore are native (native/ephemeris/framework/pickling.cpp)."""

# Given by the native module (see _members.RECEIVED): the native restore step.
_native_unpickle = None


def _unpickle_Ephemeris(cls, checksum, state):
    """Restores an Ephemeris pickled by Ephemeris.__reduce__."""
    return _native_unpickle(cls, checksum, state)
