"""Writing a file all at once: into a temporary file in the target's folder,
then renamed over the target. An error or a crash of the process while
writing leaves the previous file (or none) in place, never half a file;
readers see the old file or the new one, never a mix.

``sync=True`` also flushes the data to the disk before the rename and the
folder after it, so that the new file survives a power loss or a crash of the
operating system; it costs disk flushes per file (about as long as writing
the file again for large ephemerides), which is why it is not the default.
"""

from __future__ import annotations

import contextlib
import os
from pathlib import Path


@contextlib.contextmanager
def atomic_write(path, mode="wb", sync=False):
    """Yields a file object opened with `mode` on a temporary file beside
    `path`; on a normal exit the file is renamed to `path` (after a flush to
    the disk with `sync`), on an exception it is removed and the exception
    propagates."""
    target = Path(os.fspath(path))
    folder = target.parent if str(target.parent) else Path(".")
    fd, tmp = _create_beside(folder, target.name)
    try:
        # A replaced file keeps its mode; a new one gets the mode the umask
        # gives (the kernel applies it at creation).
        with contextlib.suppress(FileNotFoundError):
            os.chmod(tmp, os.stat(target).st_mode & 0o7777)
        with os.fdopen(fd, mode, **({} if "b" in mode else {"encoding": "utf-8", "newline": "\n"})) as f:
            fd = -1
            yield f
            if sync:
                f.flush()
                os.fsync(f.fileno())
        os.replace(tmp, target)
        tmp = None
        if sync:
            _sync_folder(folder)
    finally:
        if fd != -1:
            os.close(fd)
        if tmp is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(tmp)


def _create_beside(folder, name):
    """A new file of a random name in `folder`, created exclusively with mode
    0o666 less the process umask (as open() would create it): (fd, path)."""
    for _ in range(100):
        tmp = os.path.join(folder, f".{name}.{os.urandom(6).hex()}.tmp")
        try:
            return os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666), tmp
        except FileExistsError:
            continue
    raise FileExistsError(f"no free temporary name beside {os.path.join(folder, name)}")


def _sync_folder(folder):
    """Flushes the folder's entry list, so that the rename itself is on disk."""
    fd = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
