"""CCSDS Orbit Parameter Messages (OPM, CCSDS 502.0-B), KVN and XML.

`read_opm(path)` gives the message's one state as a `StateVectorEphemeris`
of one epoch, with the mass of the spacecraft parameters. Frames, centres
and time systems are read as in an OEM (`astrovelkin.io.oem`); the epoch
becomes UTC. What else the message holds travels with the ephemeris (see
`astrovelkin.io._carried`) in its attribute ``oem``:

- ``header``, ``metadata`` and ``comments`` (of the state vector), as for
  an OEM;
- ``covariance``: the optional 6 x 6 covariance (SI units) at the epoch;
- ``parameters``: the Keplerian elements (``keplerian``: keyword -> text,
  in the units of the message; dropped when the states are transformed to
  another frame, as they no longer describe them), the spacecraft
  parameters (``spacecraft``) and user-defined parameters (``user``), each
  with its ``COMMENT`` list;
- ``maneuvers``: a list of manoeuvres, keyword -> text (MAN_EPOCH_IGNITION
  converted to UTC), each with its ``COMMENT`` list.

`write_opm` writes them back (OPM 2.0, epochs in UTC). Values may carry
units in brackets (``6655.9942 [km]``); they are dropped. The standard's
rules are checked as for an OEM: repeated keywords raise a `ValueError`
naming the line or element, or with ``strict=False`` a `DeviationWarning`.
"""

from __future__ import annotations

import datetime as _dt
import os
import re
import warnings
import xml.etree.ElementTree as ET

import numpy as np

from astrovelkin.io import _limits
from astrovelkin.io import oem as _oem
from astrovelkin.io._atomic import atomic_write
from astrovelkin.io._compressed import read_bytes

__all__ = ["read_opm", "write_opm"]

_HEADER = ("CCSDS_OPM_VERS", "CLASSIFICATION", "CREATION_DATE", "ORIGINATOR", "MESSAGE_ID")
_META = ("OBJECT_NAME", "OBJECT_ID", "CENTER_NAME", "REF_FRAME", "REF_FRAME_EPOCH", "TIME_SYSTEM")
_STATE = ("EPOCH", "X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT")
_KEPLER = (
    "SEMI_MAJOR_AXIS",
    "ECCENTRICITY",
    "INCLINATION",
    "RA_OF_ASC_NODE",
    "ARG_OF_PERICENTER",
    "TRUE_ANOMALY",
    "MEAN_ANOMALY",
    "GM",
)
_SPACECRAFT = ("MASS", "SOLAR_RAD_AREA", "SOLAR_RAD_COEFF", "DRAG_AREA", "DRAG_COEFF")
_COVARIANCE = ("COV_REF_FRAME", *_oem._COV_TAGS)
_MANEUVER = (
    "MAN_EPOCH_IGNITION",
    "MAN_DURATION",
    "MAN_DELTA_MASS",
    "MAN_REF_FRAME",
    "MAN_DV_1",
    "MAN_DV_2",
    "MAN_DV_3",
)
_REQUIRED = {
    "header": ("CCSDS_OPM_VERS", "CREATION_DATE", "ORIGINATOR"),
    "metadata": ("OBJECT_NAME", "OBJECT_ID", "CENTER_NAME", "REF_FRAME", "TIME_SYSTEM"),
    "state": _STATE,
}
# The section of each keyword; user-defined parameters by their prefix.
_SECTION = {
    **dict.fromkeys(_HEADER, "header"),
    **dict.fromkeys(_META, "metadata"),
    **dict.fromkeys(_STATE, "state"),
    **dict.fromkeys(_KEPLER, "keplerian"),
    **dict.fromkeys(_SPACECRAFT, "spacecraft"),
    **dict.fromkeys(_COVARIANCE, "covariance"),
    **dict.fromkeys(_MANEUVER, "maneuver"),
}
_XML_SECTIONS = {
    "stateVector": "state",
    "keplerianElements": "keplerian",
    "spacecraftParameters": "spacecraft",
    "covarianceMatrix": "covariance",
    "maneuverParameters": "maneuver",
    "userDefinedParameters": "user",
}
_UNIT = re.compile(r"\s*\[[^\]]*\]\s*$")


def _section_of(key):
    return "user" if key.startswith("USER_DEFINED_") else _SECTION.get(key)


class _Sections:
    """The values of a message by section, filled keyword by keyword."""

    def __init__(self, rules):
        self.rules = rules
        self.values = {
            name: {"COMMENT": []}
            for name in ("header", "metadata", "state", "keplerian", "spacecraft", "covariance", "user")
        }
        self.maneuvers = []
        self.pending = []

    def add(self, where, section, key, value):
        if section == "maneuver":
            if key == "MAN_EPOCH_IGNITION" or not self.maneuvers:
                self.maneuvers.append({"COMMENT": []})
            target = self.maneuvers[-1]
        else:
            target = self.values[section]
        target["COMMENT"] += self.pending
        self.pending = []
        if key in target:
            self.rules.deviate(where, f"{key} is repeated (each keyword appears once in its section)")
        target[key] = _UNIT.sub("", value).strip()


def _read_kvn(text, rules):
    sections = _Sections(rules)
    first = True
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.strip()
        if not line:
            continue
        if line.startswith("COMMENT"):
            sections.pending.append(line[7:].strip())
            continue
        key, sep, value = line.partition("=")
        key = key.strip()
        section = _section_of(key) if sep else None
        if section is None:
            raise _oem._Malformed(f"line {number}: unexpected line {line[:80]!r}")
        if first != (key == "CCSDS_OPM_VERS"):
            raise _oem._Malformed(f"line {number}: an OPM starts with CCSDS_OPM_VERS, and only once")
        first = False
        sections.add(f"line {number}", section, key, value)
    if sections.pending:
        sections.values["user"]["COMMENT"] += sections.pending
    return sections


def _read_xml(data, rules):
    root = _oem.parse_xml(data)
    if _oem._local(root.tag) != "opm":
        raise _oem._Malformed(f"the root element is <{_oem._local(root.tag)}>, expected <opm>")
    sections = _Sections(rules)
    sections.add("<opm>", "header", "CCSDS_OPM_VERS", root.get("version", ""))

    def fill(element, section, where):
        for key, item in _oem._children(element):
            if key == "COMMENT":
                sections.pending.append(_oem._text(item))
            elif key == "USER_DEFINED":
                sections.add(where, "user", f"USER_DEFINED_{item.get('parameter', '')}", _oem._text(item))
            else:
                sections.add(where, section, key, _oem._text(item))

    for tag, child in _oem._children(root):
        if tag == "header":
            fill(child, "header", "<header>")
        elif tag == "body":
            for _, segment in _oem._children(child):
                for part, element in _oem._children(segment):
                    if part == "metadata":
                        fill(element, "metadata", "<metadata>")
                    elif part == "data":
                        for name, block in _oem._children(element):
                            if name == "COMMENT":
                                sections.pending.append(_oem._text(block))
                            elif name in _XML_SECTIONS:
                                fill(block, _XML_SECTIONS[name], f"<{name}>")
                            else:
                                raise _oem._Malformed(f"unexpected element <{name}> in <data>")
    return sections


def read_opm(path, strict=True):
    """The state of an Orbit Parameter Message, as an ephemeris of one
    epoch (see the module docstring for what travels with it).

    Parameters
    ----------
    path : str or os.PathLike
        The file: KVN or XML (found by the content), compressed (gzip,
        bzip2, xz, LZMA-alone) or not.
    strict : bool, optional
        Refuse a departure from the standard (default True); False reads it
        with one `DeviationWarning` per departure.

    Returns
    -------
    StateVectorEphemeris
        One epoch (UTC), positions [m] and velocities [m/s], the mass [kg]
        of the spacecraft parameters (NaN when not given).

    Raises
    ------
    ValueError
        When the file is malformed, names an unsupported frame, centre or
        time system, or (with `strict`) departs from the standard; the
        message names the path and the line or element.
    OSError
        When the file cannot be read.
    """
    eph, deviations = read_content(read_bytes(path), os.fspath(path), strict)
    for deviation in deviations:
        warnings.warn(deviation, _oem.DeviationWarning, stacklevel=2)
    return eph


def read_content(data: bytes, where: str, strict=True):
    """(ephemeris, deviation texts) of an OPM's decompressed bytes."""
    from astrovelkin.state.ephemeris import StateVectorEphemeris

    rules = _oem._Rules(strict)
    xml = _oem._detect(data) == "xml"
    if not xml:
        _limits.check_lines(where, data)
    try:
        if xml:
            sections = _read_xml(data, rules)
        else:
            try:
                text = data.decode("utf-8-sig")
            except UnicodeDecodeError as exc:
                raise _oem._Malformed(f"not UTF-8 text ({exc})") from None
            sections = _read_kvn(text, rules)
        values = sections.values
        for section, keys in _REQUIRED.items():
            for key in keys:
                if key not in values[section]:
                    raise _oem._Malformed(f"the {section} lacks {key}")
        meta, state = values["metadata"], values["state"]
        system = _oem._time_system(meta["TIME_SYSTEM"])
        frame = _oem._frame(meta["REF_FRAME"], meta.get("REF_FRAME_EPOCH"), meta["CENTER_NAME"])

        def utc(text, key):
            try:
                ns = _oem._parse_epochs([text.rstrip("Z")]).view(np.int64)
            except ValueError as exc:
                raise _oem._Malformed(f"{key}: invalid epoch {text!r} ({exc})") from None
            return _oem._to_utc(ns, system)

        epoch = utc(state["EPOCH"], "EPOCH")
        try:
            x = np.array([float(state[k]) for k in _STATE[1:]]) * _oem._KM
            mass = float(values["spacecraft"].get("MASS", "nan"))
            cov = values["covariance"]
            blocks = []
            if len(cov) > 1:
                blocks.append(
                    {
                        "epoch": _oem._json_epoch(epoch[0]),
                        "frame": cov.get("COV_REF_FRAME"),
                        "matrix": _oem._covariance_matrix([float(cov[k]) for k in _oem._COV_TAGS]),
                    }
                )
        except KeyError as exc:
            raise _oem._Malformed(f"the covariance lacks {exc.args[0]}") from None
        except ValueError as exc:
            raise _oem._Malformed(f"a value is not a number ({exc})") from None
        if not np.isfinite(x).all():
            raise _oem._Malformed("a state value is not finite")
        for maneuver in sections.maneuvers:
            if "MAN_EPOCH_IGNITION" in maneuver:
                maneuver["MAN_EPOCH_IGNITION"] = _oem._json_epoch(
                    utc(maneuver["MAN_EPOCH_IGNITION"], "MAN_EPOCH_IGNITION")[0]
                )
    except ValueError as exc:  # the file's faults and refused keywords, with the path
        raise ValueError(f"{where}: {exc}") from None
    eph = StateVectorEphemeris(epoch.view("datetime64[ns]"), x[:3], x[3:], frame=frame, mass=mass)
    eph.oem = {
        "header": values["header"],
        "metadata": meta,
        "comments": state["COMMENT"],
        "covariance": blocks,
        "parameters": {name: values[name] for name in ("keplerian", "spacecraft", "user") if len(values[name]) > 1},
        "maneuvers": sections.maneuvers,
    }
    return eph, [f"{where}: {d}" for d in rules.deviations]


# -- writing ---------------------------------------------------------------


def write_opm(
    path, ephemeris, format=None, originator="astrovelkin", object_name="UNKNOWN", object_id="UNKNOWN", sync=False
):
    """Writes the one state of an ephemeris as an OPM 2.0 in KVN or XML.

    What the ephemeris kept from a read OPM (metadata, comments,
    parameters, covariance, manoeuvres) is written back; its mass, when
    known, as MASS. The epoch is UTC with nine decimals of the second at
    most (six when they suffice). The file is replaced atomically.

    Parameters
    ----------
    path : str or os.PathLike
        The file to write.
    ephemeris : Ephemeris
        An ephemeris of exactly one epoch (``eph[i:i + 1]`` selects one);
        elements and geodetic states are written as their state vectors.
    format : {"kvn", "xml"}, optional
        By default by the suffix: ``.xml`` is XML, anything else KVN.
    originator : str, optional
        The ORIGINATOR of the header.
    object_name, object_id : str, optional
        Used when the ephemeris was not read from a file that names them;
        one line without control characters.
    sync : bool, optional
        Flush the file to the disk before the rename (default False).

    Raises
    ------
    TypeError
        When `ephemeris` is not an ephemeris.
    ValueError
        When `format` is neither "kvn" nor "xml", the ephemeris holds more
        or fewer than one epoch, its frame or epoch cannot be written (a
        leap second), or a name is not one line without control
        characters.
    OSError
        When the folder cannot be written.
    """
    from astrovelkin.state.ephemeris import Ephemeris

    if not isinstance(ephemeris, Ephemeris):
        raise TypeError(f"write_opm expects an ephemeris, got {type(ephemeris).__name__}")
    fmt = format or ("xml" if os.fspath(path).lower().endswith(".xml") else "kvn")
    if fmt not in ("kvn", "xml"):
        raise ValueError(f"format must be 'kvn' or 'xml', got {format!r}")
    sv = _oem._as_state_vectors(ephemeris)
    if sv.size != 1:
        raise ValueError(f"an OPM holds one state; the ephemeris has {sv.size} (select one: eph[i:i + 1])")
    ns = np.asarray(sv.epoch.int64).reshape(-1)
    digits = 6 if not np.any(ns % 1000) else 9
    name, oid, meta_comments, comments, covariance = _oem._segment_info(ephemeris, object_name, object_id)
    stored = getattr(ephemeris, "__dict__", {}).get("oem")
    stored = stored if isinstance(stored, dict) else {}
    meta = stored.get("metadata", {})
    meta_lines = [
        (k, v)
        for k, v in _oem._metadata_lines(sv.frame, meta, ns, digits)
        if k in ("CENTER_NAME", "REF_FRAME", "REF_FRAME_EPOCH", "TIME_SYSTEM")
    ]
    state = [("EPOCH", _oem._epoch_texts(ns, digits)[0])]
    state += [
        (k, repr(float(x))) for k, x in zip(_STATE[1:], np.concatenate([sv.r[0], sv.v[0]]) / _oem._KM, strict=True)
    ]
    parameters = {k: dict(v) for k, v in stored.get("parameters", {}).items() if isinstance(v, dict)}
    mass = float(np.asarray(sv.mass).reshape(-1)[0])
    if mass == mass:
        parameters.setdefault("spacecraft", {"COMMENT": []})["MASS"] = repr(mass)
    message = {
        "header": [
            ("CREATION_DATE", _dt.datetime.now(_dt.UTC).strftime("%Y-%m-%dT%H:%M:%S.%f")),
            ("ORIGINATOR", _oem._one_line("ORIGINATOR", originator)),
        ],
        "header_comments": _oem._comment_lines(stored.get("header", {}).get("COMMENT", [])),
        "meta_comments": _oem._comment_lines(meta_comments),
        "metadata": [
            ("OBJECT_NAME", _oem._one_line("OBJECT_NAME", name)),
            ("OBJECT_ID", _oem._one_line("OBJECT_ID", oid)),
            *meta_lines,
        ],
        "comments": _oem._comment_lines(comments),
        "state": state,
        "blocks": [
            (
                section,
                _oem._comment_lines(values.get("COMMENT", [])),
                [(k, _oem._one_line(k, v)) for k, v in values.items() if k != "COMMENT"],
            )
            for section, values in parameters.items()
        ],
        "covariance": covariance[:1],
        "maneuvers": [
            (
                _oem._comment_lines(m.get("COMMENT", [])),
                [(k, _oem._one_line(k, v)) for k, v in m.items() if k != "COMMENT"],
            )
            for m in stored.get("maneuvers", [])
            if isinstance(m, dict)
        ],
    }
    writer = _write_xml if fmt == "xml" else _write_kvn
    with atomic_write(path, "w", sync=sync) as f:
        writer(f, message)


def _covariance_pairs(block):
    rows = _oem._covariance_rows(block)
    pairs = [("COV_REF_FRAME", block["frame"])] if block.get("frame") else []
    return pairs + list(zip(_oem._COV_TAGS, [x for row in rows for x in row], strict=True))


def _write_kvn(f, message):
    out = ["CCSDS_OPM_VERS = 2.0"]
    out += [f"COMMENT {c}" for c in message["header_comments"]]
    out += [f"{k} = {v}" for k, v in message["header"]]
    out += [""] + [f"COMMENT {c}" for c in message["meta_comments"]] + [f"{k} = {v}" for k, v in message["metadata"]]
    out += [""] + [f"COMMENT {c}" for c in message["comments"]] + [f"{k} = {v}" for k, v in message["state"]]
    for _section, comments, pairs in message["blocks"]:
        out += [""] + [f"COMMENT {c}" for c in comments] + [f"{k} = {v}" for k, v in pairs]
    for block in message["covariance"]:
        out += [""] + [f"{k} = {v}" for k, v in _covariance_pairs(block)]
    for comments, pairs in message["maneuvers"]:
        out += [""] + [f"COMMENT {c}" for c in comments] + [f"{k} = {v}" for k, v in pairs]
    f.write("\n".join(out) + "\n")


_XML_NAMES = {v: k for k, v in _XML_SECTIONS.items()}


def _write_xml(f, message):
    root = ET.Element("opm", {"id": "CCSDS_OPM_VERS", "version": "2.0"})

    def block(parent, tag, comments, pairs):
        element = _oem._sub(parent, tag)
        for c in comments:
            _oem._sub(element, "COMMENT", c)
        for k, v in pairs:
            if k.startswith("USER_DEFINED_"):
                ET.SubElement(element, "USER_DEFINED", {"parameter": k[len("USER_DEFINED_") :]}).text = v
            else:
                _oem._sub(element, k, v)
        return element

    block(root, "header", message["header_comments"], message["header"])
    segment = _oem._sub(_oem._sub(root, "body"), "segment")
    block(segment, "metadata", message["meta_comments"], message["metadata"])
    data = _oem._sub(segment, "data")
    for c in message["comments"]:
        _oem._sub(data, "COMMENT", c)
    block(data, "stateVector", [], message["state"])
    for section in ("keplerian", "spacecraft"):
        for name, comments, pairs in message["blocks"]:
            if name == section:
                block(data, _XML_NAMES[name], comments, pairs)
    for b in message["covariance"]:
        block(data, "covarianceMatrix", [], _covariance_pairs(b))
    for comments, pairs in message["maneuvers"]:
        block(data, "maneuverParameters", comments, pairs)
    for name, comments, pairs in message["blocks"]:
        if name == "user":
            block(data, "userDefinedParameters", comments, pairs)
    ET.indent(root)
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="unicode") + "\n")
