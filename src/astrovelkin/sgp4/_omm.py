"""Orbit Mean-Elements Messages (CCSDS OMM) of SGP4 element sets.

Four forms with the same keywords: KVN (``KEY = value`` lines, one message
after another, each from ``CCSDS_OMM_VERS``), XML (``<omm>`` elements, alone
or inside an ``<ndm>``; read as the other orbit messages are, by
``astrovelkin.io._safexml``, which refuses document type declarations,
entities and external references), JSON (a list of objects, or one object) and CSV (a
header row of keywords). The form is told from the first characters.
"""

from __future__ import annotations

import csv
import io
import json
import math
import re
from xml.etree import ElementTree

import numpy as np

from astrovelkin.io import _safexml
from astrovelkin.sgp4._catalogue import Catalogue
from astrovelkin.sgp4._source import Source, path_hint, read_text

REQUIRED = (
    "EPOCH",
    "MEAN_MOTION",
    "ECCENTRICITY",
    "INCLINATION",
    "RA_OF_ASC_NODE",
    "ARG_OF_PERICENTER",
    "MEAN_ANOMALY",
    "NORAD_CAT_ID",
    "BSTAR",
)
_THEORIES = ("SGP4", "SGP/SGP4", "SGP4-XP")
_NUMBER = re.compile(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$")
_DOY = re.compile(r"^(\d{4})-(\d{3})(T.*)?$")


def _kvn(text: str) -> list[tuple[str, dict]]:
    records: list[tuple[str, dict]] = []
    current = None
    for k, raw in enumerate(text.splitlines(), start=1):
        line = raw.strip()
        if not line or line.startswith("COMMENT"):
            continue
        key, sep, value = line.partition("=")
        if not sep:
            raise ValueError(f"read_omm: line {k}: expected 'KEYWORD = value', got {line[:40]!r}")
        key = key.strip().upper()
        value = value.strip()
        # Units in brackets after the value ("15.5 [rev/day]") are dropped.
        value = re.sub(r"\s*\[[^\]]*\]$", "", value)
        if key == "CCSDS_OMM_VERS" or current is None:
            current = {}
            records.append((f"message at line {k}", current))
        current[key] = value
    return records


def _xml(text: str) -> list[tuple[str, dict]]:
    # The text is already decoded (as UTF-8): given a str, expat reads it as
    # such whatever encoding the declaration names.
    try:
        root = _safexml.parse(text)
    except ElementTree.ParseError as exc:
        raise ValueError(f"read_omm: not well-formed XML: {exc}") from None
    except _safexml.UnsafeXML as exc:
        raise ValueError(f"read_omm: XML with entity declarations or external references is refused ({exc})") from None

    def local(tag) -> str:
        return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""

    messages = [root] if local(root.tag) == "omm" else [e for e in root.iter() if local(e.tag) == "omm"]
    records = []
    for k, message in enumerate(messages, start=1):
        fields = {local(e.tag).upper(): (e.text or "").strip() for e in message.iter() if len(e) == 0}
        records.append((f"<omm> number {k}", fields))
    return records


def _json(text: str) -> list[tuple[str, dict]]:
    try:
        data = json.loads(text)
    except (json.JSONDecodeError, RecursionError) as exc:
        raise ValueError(f"read_omm: not valid JSON: {exc}") from None
    if isinstance(data, dict):
        data = [data]
    if not isinstance(data, list) or not all(isinstance(d, dict) for d in data):
        raise ValueError("read_omm: JSON must be an object or a list of objects of OMM keywords")
    return [(f"JSON object {k}", {str(key).upper(): v for key, v in d.items()}) for k, d in enumerate(data, start=1)]


def _csv(text: str) -> list[tuple[str, dict]]:
    reader = csv.DictReader(io.StringIO(text))
    return [
        (f"CSV line {k}", {str(key).strip().upper(): (v or "").strip() for key, v in row.items() if key is not None})
        for k, row in enumerate(reader, start=2)
    ]


def _records(text: str) -> list[tuple[str, dict]]:
    head = text.lstrip()
    if head.startswith("<"):
        return _xml(text)
    if head.startswith(("[", "{")):
        return _json(text)
    first = head.split("\n", 1)[0]
    if "=" in first:
        return _kvn(text)
    if "," in first and "EPOCH" in first.upper():
        return _csv(text)
    raise ValueError("read_omm: source is not an OMM in KVN, XML, JSON or CSV form")


def _number(where: str, key: str, value) -> float:
    if isinstance(value, bool) or not (
        isinstance(value, (int, float)) or (isinstance(value, str) and _NUMBER.match(value))
    ):
        raise ValueError(f"read_omm: {where}: {key} must be a number, got {value!r}")
    if not math.isfinite(float(value)):
        raise ValueError(f"read_omm: {where}: {key} must be finite, got {value!r}")
    return float(value)


def _epoch_ns(where: str, value) -> int:
    text = str(value).strip().rstrip("Z")
    doy = _DOY.match(text)
    try:
        if doy:
            day = np.datetime64(doy.group(1), "D") + np.timedelta64(int(doy.group(2)) - 1, "D")
            stamp = np.datetime64(f"{day}{doy.group(3) or ''}", "ns")
        else:
            stamp = np.datetime64(text, "ns")
    except ValueError:
        stamp = np.datetime64("NaT", "ns")
    if np.isnat(stamp) or "T" not in text:
        raise ValueError(f"read_omm: {where}: EPOCH must be an ISO date and time (UTC), got {value!r}")
    return int(stamp.astype(np.int64))


def _element_set(where: str, fields: dict):
    """(name, catalogue number, epoch [ns], elements) of one message, checked."""
    missing = [key for key in REQUIRED if fields.get(key) in (None, "")]
    if missing:
        raise ValueError(f"read_omm: {where}: missing keyword{'s' * (len(missing) > 1)} {', '.join(missing)}")
    theory = str(fields.get("MEAN_ELEMENT_THEORY", "SGP4")).strip().upper()
    if theory not in _THEORIES:
        raise ValueError(f"read_omm: {where}: MEAN_ELEMENT_THEORY must be SGP4, got {theory!r}")
    system = str(fields.get("TIME_SYSTEM", "UTC")).strip().upper()
    if system != "UTC":
        raise ValueError(f"read_omm: {where}: TIME_SYSTEM must be UTC, got {system!r}")
    row = {key: _number(where, key, fields[key]) for key in REQUIRED if key != "EPOCH"}
    if not (0.0 <= row["ECCENTRICITY"] < 1.0):
        raise ValueError(f"read_omm: {where}: ECCENTRICITY must be in [0, 1), got {fields['ECCENTRICITY']!r}")
    if not (row["MEAN_MOTION"] > 0.0):
        raise ValueError(f"read_omm: {where}: MEAN_MOTION must be positive, got {fields['MEAN_MOTION']!r}")
    number = row.pop("NORAD_CAT_ID")
    if number != int(number) or number < 0:
        raise ValueError(
            f"read_omm: {where}: NORAD_CAT_ID must be a non-negative integer, got {fields['NORAD_CAT_ID']!r}"
        )
    name = str(fields.get("OBJECT_NAME", "") or "").strip()
    return name, int(number), _epoch_ns(where, fields["EPOCH"]), row


def read_omm(source: Source, *, errors: str = "raise") -> Catalogue:
    """Reads Orbit Mean-Elements Messages (KVN, XML, JSON or CSV) into a :class:`Catalogue`.

    ``source``: the text (``str``), a path (``os.PathLike``) or an open
    file. Every message must give EPOCH (UTC), MEAN_MOTION [rev/day],
    ECCENTRICITY (in [0, 1)), INCLINATION, RA_OF_ASC_NODE,
    ARG_OF_PERICENTER, MEAN_ANOMALY [deg], NORAD_CAT_ID and BSTAR
    [1/Earth radii]; a MEAN_ELEMENT_THEORY other than SGP4 and a
    TIME_SYSTEM other than UTC are refused. A missing or bad keyword raises
    ``ValueError`` naming the message and the keyword (``errors="raise"``),
    or with ``errors="skip"`` the message is left out and listed in the
    catalogue's ``skipped`` as ``(message, reason)``.

    Raises
    ------
    ValueError
        For another `errors`, a bad message (``errors="raise"``), no
        readable message at all, or a source that is empty, not UTF-8 text
        or in none of the four encodings.
    TypeError
        For a `source` of another type, or an open file that returns
        neither str nor bytes.
    OSError
        When the file named by a path cannot be read.
    """
    if errors not in ("raise", "skip"):
        raise ValueError(f"errors must be 'raise' or 'skip', got {errors!r}")
    text = read_text(source, "read_omm")
    if not text.strip():
        raise ValueError("read_omm: source is empty")
    try:
        records = _records(text)
    except ValueError as exc:
        hint = path_hint(source)
        if not hint:
            raise
        raise ValueError(f"{exc}{hint}") from None
    if not records:
        raise ValueError("read_omm: source holds no OMM")
    sets, skipped = [], []
    for where, fields in records:
        try:
            sets.append(_element_set(where, fields))
        except ValueError as exc:
            if errors == "raise":
                raise
            skipped.append((where, str(exc)))
    if not sets:
        raise ValueError(f"read_omm: no readable message ({len(skipped)} skipped; first: {skipped[0][1]})")
    names, numbers, epochs, rows = zip(*sets, strict=True)
    column = {key: np.array([r[key] for r in rows]) for key in rows[0]}
    return Catalogue._from_fields(
        names,
        numbers,
        epochs,
        column["BSTAR"],
        column["ECCENTRICITY"],
        column["INCLINATION"],
        column["RA_OF_ASC_NODE"],
        column["ARG_OF_PERICENTER"],
        column["MEAN_ANOMALY"],
        column["MEAN_MOTION"],
        skipped=skipped,
    )
