"""Writing a file all at once: into a temporary file in the target's folder,
then renamed over the target. An error or a crash of the process while
writing leaves the previous file (or none) in place, never half a file;
readers see the old file or the new one, never a mix.

``sync=True`` also flushes the data to the disk before the rename, so that
the new file survives a power loss or a crash of the operating system; it
costs a disk flush per file (about as long as writing the file again for
large ephemerides), which is why it is not the default.
"""

from __future__ import annotations

import contextlib
import os
import tempfile
from pathlib import Path


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


@contextlib.contextmanager
def atomic_write(path, mode="wb", sync=False):
    """Yields a file object opened with `mode` on a temporary file beside
    `path`; on a normal exit the file is renamed to `path` (after a flush to
    the disk with `sync`), on an exception it is removed and the exception
    propagates."""
    target = Path(os.fspath(path))
    folder = target.parent if str(target.parent) else Path(".")
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=f".{target.name}.", suffix=".tmp")
    try:
        # mkstemp creates the file for its owner only: give it the mode a new
        # file would get, or the mode of the file it replaces.
        try:
            os.chmod(tmp, os.stat(target).st_mode & 0o7777)
        except FileNotFoundError:
            os.chmod(tmp, 0o666 & ~_umask())
        with os.fdopen(fd, mode, **({} if "b" in mode else {"encoding": "utf-8", "newline": "\n"})) as f:
            fd = -1
            yield f
            if sync:
                f.flush()
                os.fsync(f.fileno())
        os.replace(tmp, target)
        tmp = None
    finally:
        if fd != -1:
            os.close(fd)
        if tmp is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(tmp)
