"""Reading a file that may be compressed, found by its content.

`read_bytes(path)` gives the bytes of the file, decompressed when it starts
as a gzip, bzip2, xz or legacy LZMA-alone stream does, whatever its name.
Decompression is bounded by the ratio cap of `_limits` (the output may not
exceed `_limits.expansion_limit` of the compressed size), so a "bomb" of a
few kilobytes that expands to gigabytes is refused after reading at most
the limit. A truncated or corrupt stream raises `ValueError` naming the
path and the format.
"""

from __future__ import annotations

import bz2
import lzma
import os
import zlib

from astrovelkin.io import _limits

__all__ = ["read_bytes", "compression_of"]

_CHUNK = 1 << 20


def compression_of(head: bytes) -> str | None:
    """ "gzip", "bzip2", "xz", "lzma" or None, from the first 13 bytes."""
    if head.startswith(b"\x1f\x8b"):
        return "gzip"
    if head.startswith(b"BZh") and head[3:4].isdigit():
        return "bzip2"
    if head.startswith(b"\xfd7zXZ\x00"):
        return "xz"
    if len(head) >= 13 and head[0] < 225:
        # LZMA-alone: a properties byte (lc, lp, pb < 9 * 5 * 5), a dictionary
        # size of 2^n or 2^n + 2^(n-1), the uncompressed size (all ones when
        # unknown, else below 2^48). Text does not start this way: "CCSD" or
        # "<?xm" give no such dictionary size.
        dictionary = int.from_bytes(head[1:5], "little")
        size = int.from_bytes(head[5:13], "little")
        d = dictionary
        while d > 1 and d % 2 == 0:
            d //= 2
        if dictionary >= 4096 and d in (1, 3) and (size == 2**64 - 1 or size < 2**48):
            return "lzma"
    return None


def _decompressor(kind):
    if kind == "gzip":
        return zlib.decompressobj(wbits=16 + zlib.MAX_WBITS)
    if kind == "bzip2":
        return bz2.BZ2Decompressor()
    return lzma.LZMADecompressor(format=lzma.FORMAT_XZ if kind == "xz" else lzma.FORMAT_ALONE)


def decompress(data: bytes, kind: str, where: str, limit=None) -> bytes:
    """The decompressed `data` (`kind` as `compression_of` names it), at most
    `limit` bytes (default `_limits.expansion_limit(len(data))`); concatenated
    gzip and bzip2 members are read one after the other."""
    if limit is None:
        limit = _limits.expansion_limit(len(data))
    out = bytearray()
    pos = 0
    d = _decompressor(kind)
    try:
        while True:
            room = limit - len(out) + 1
            if kind == "gzip":
                feed = d.unconsumed_tail
                if not feed:
                    feed = data[pos : pos + _CHUNK]
                    pos += len(feed)
                chunk = d.decompress(feed, room)
                starved = pos >= len(data) and not d.unconsumed_tail and not chunk
            else:
                feed = b""
                if d.needs_input:
                    feed = data[pos : pos + _CHUNK]
                    pos += len(feed)
                chunk = d.decompress(feed, room)
                starved = pos >= len(data) and d.needs_input and not d.eof
            out += chunk
            if len(out) > limit:
                _limits.fail(
                    where,
                    f"the {kind} stream expands beyond {limit} bytes, the cap for {len(data)} compressed bytes "
                    "(refused as a decompression bomb)",
                )
            if d.eof:
                tail = d.unused_data + data[pos:]
                if kind in ("gzip", "bzip2") and tail.strip(b"\x00"):
                    data, pos, d = tail, 0, _decompressor(kind)
                    continue
                return bytes(out)
            if starved:
                raise ValueError(f"{where}: the {kind} data are truncated")
    except (OSError, EOFError, zlib.error, lzma.LZMAError) as exc:
        raise ValueError(f"{where}: corrupt {kind} data ({exc})") from None


def read_bytes(path) -> bytes:
    """The content of `path`, decompressed when it is compressed (see the
    module docstring)."""
    with open(path, "rb") as f:
        data = f.read()
    kind = compression_of(data[:13])
    if kind is None:
        return data
    return decompress(data, kind, os.fspath(path))
