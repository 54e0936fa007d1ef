"""XML from outside, parsed safely and fast.

A document is first run through expat with handlers for a document type
declaration, entity declarations and external entity references, each of
which refuses the document: an orbit message needs none of them, and
without them there is nothing to expand (the five predefined entities and
character references aside) and nothing outside the document to read, so
entity "bombs" and external entities naming local files are refused before
any expansion. Only then is the tree built, by the standard library's C
parser. (defusedxml does the same refusals but builds the tree through the
pure-Python parser, about 3 times slower on a large message.)
"""

from __future__ import annotations

import xml.etree.ElementTree as ET
from xml.parsers import expat

__all__ = ["parse", "UnsafeXML"]


class UnsafeXML(ValueError):
    """A document type declaration, an entity or an external reference."""


def _refuse(what):
    def handler(*args):
        raise UnsafeXML(f"{what} is refused")

    return handler


def check(data: bytes) -> None:
    """UnsafeXML for a DTD, an entity declaration or an external reference
    in `data`, ET.ParseError for XML that is not well-formed."""
    checker = expat.ParserCreate()
    checker.SetParamEntityParsing(expat.XML_PARAM_ENTITY_PARSING_NEVER)
    checker.StartDoctypeDeclHandler = _refuse("a document type declaration")
    checker.EntityDeclHandler = _refuse("an entity declaration")
    checker.ExternalEntityRefHandler = _refuse("an external entity reference")
    try:
        checker.Parse(data, True)
    except expat.ExpatError as exc:
        raise ET.ParseError(str(exc)) from None


def parse(data: bytes):
    """The root element of `data` once `check` passed."""
    check(data)
    return ET.fromstring(data)
