"""The text of a reader's source: a ``str`` is the text itself, an
``os.PathLike`` names a file, anything with ``read()`` is an open file."""

from __future__ import annotations

import os
from typing import IO

#: What the readers take: the text itself, a path, or a file open for
#: reading text or bytes (UTF-8).
Source = str | os.PathLike[str] | IO[str] | IO[bytes]


def path_hint(source: Source) -> str:
    """A hint for a refusal of `source` when it is a ``str`` that reads as
    the name of a file rather than as element sets (one line naming a file
    that exists): a ``str`` is always the text itself."""
    if isinstance(source, str) and "\n" not in source and len(source) < 4096:
        try:
            exists = os.path.isfile(source.strip())
        except (OSError, ValueError):
            exists = False
        if exists:
            return f" (a str is read as the text itself; to read the file {source.strip()!r}, pass pathlib.Path(...))"
    return ""


def read_text(source: Source, who: str) -> str:
    if isinstance(source, str):
        data = source
    elif isinstance(source, os.PathLike):
        with open(source, "rb") as f:
            data = f.read()
    elif hasattr(source, "read"):
        data = source.read()
    else:
        raise TypeError(
            f"{who}: source must be text (str), a path (os.PathLike) or an open file, got {type(source).__name__}"
        )
    if isinstance(data, (bytes, bytearray)):
        try:
            data = bytes(data).decode("utf-8")
        except UnicodeDecodeError as exc:
            raise ValueError(f"{who}: source is not text (byte {data[exc.start]:#04x} at offset {exc.start})") from None
    if not isinstance(data, str):
        raise TypeError(f"{who}: the open file returned {type(data).__name__}, expected str or bytes")
    bad = data.find("\0")
    if bad >= 0:
        raise ValueError(f"{who}: source is not text (NUL character at offset {bad})")
    if data.startswith("\ufeff"):
        data = data[1:]
    return data
