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
import errno
import hashlib
import os
import re
import time
from pathlib import Path

try:
    import fcntl
except ImportError:  # Windows: no stale temporary files are removed
    fcntl = None


@contextlib.contextmanager
def atomic_write(path, mode="wb", sync=False):
    """Yields a file object opened with `mode` on a temporary file beside
    `path`; on a normal exit the file is renamed to `path` (after a flush to
    the disk with `sync`), on an exception it is removed and the exception
    propagates.

    A symbolic link at `path` is written through: the file it names is
    replaced and the link kept. Temporary files of earlier saves of the same
    target that were killed before their rename are removed first. Errors of
    the file system are raised as OSError naming the target."""
    target = Path(os.fspath(path))
    if target.is_symlink():
        target = Path(os.path.realpath(target))
    folder = target.parent if str(target.parent) else Path(".")
    prefix = _prefix(folder, target.name)
    tmp = None
    try:
        _remove_stale(folder, prefix)
        fd, tmp = _create_beside(folder, prefix, target)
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
    except OSError as exc:
        if exc.filename == os.fspath(target) or exc.errno is None:
            raise
        raise type(exc)(exc.errno, f"cannot save {os.fspath(target)}: {exc.strerror}", os.fspath(target)) from exc
    finally:
        if tmp is not None:
            if fd != -1:
                os.close(fd)
            with contextlib.suppress(FileNotFoundError):
                os.unlink(tmp)


# The temporary file is ".<name>.<tag>.<random>.tmp": the tag (a hash of the
# whole name) ties it to its target when the name has to be shortened to
# stay within the folder's limit on name lengths.
_RANDOM = 12  # hexadecimal digits
_TEMPLATE = re.compile(rf"\.[0-9a-f]{{{_RANDOM}}}\.tmp\Z")


def _prefix(folder, name):
    """ ".<name, shortened to fit>.<tag>" of the temporary files of `name`."""
    tag = hashlib.blake2b(os.fsencode(name), digest_size=4).hexdigest()
    try:
        limit = os.pathconf(folder, "PC_NAME_MAX")
    except (AttributeError, OSError, ValueError):
        limit = 255
    room = max(limit - len(f"..{tag}.{'0' * _RANDOM}.tmp"), 1)
    name = name[:room]
    while len(os.fsencode(name)) > room:  # names of multi-byte characters
        name = name[:-1]
    return f".{name}.{tag}"


def _create_beside(folder, prefix, target):
    """A new file of a random name in `folder`, created exclusively with mode
    0o666 less the process umask (as open() would create it) and locked
    while this process has it open: (fd, path)."""
    for _ in range(100):
        tmp = os.path.join(folder, f"{prefix}.{os.urandom(_RANDOM // 2).hex()}.tmp")
        try:
            fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666)
        except FileExistsError:
            continue
        if fcntl is not None:
            with contextlib.suppress(OSError):  # file systems without locks
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd, tmp
    raise FileExistsError(errno.EEXIST, f"no free temporary name beside {os.fspath(target)}", os.fspath(target))


def _remove_stale(folder, prefix):
    """Removes the temporary files of `prefix` that no live save holds: a
    save keeps a lock on its temporary file (released by the system when
    the process ends, killed or not), and one a second old whose lock can
    be had belongs to no running save."""
    if fcntl is None:
        return
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return
    now = time.time()
    for entry in entries:
        name = entry.name
        if not (name.startswith(prefix) and _TEMPLATE.fullmatch(name, len(prefix))):
            continue
        try:
            if not entry.is_file(follow_symlinks=False):
                continue
            fd = os.open(entry.path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_NOFOLLOW", 0))
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            if now - os.fstat(fd).st_mtime > _STALE_AFTER:
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(entry.path)
        except OSError:
            pass  # held by a save in progress
        finally:
            os.close(fd)


# A temporary file younger than this may be one whose save has created it
# but not yet locked it: it is left alone.
_STALE_AFTER = 1.0


def _sync_folder(folder):
    """Flushes the folder's entry list, so that the rename itself is on disk."""
    fd = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
