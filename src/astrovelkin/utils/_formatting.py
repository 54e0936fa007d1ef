"""Formatting behind `Representable`: aligned forms, text tables, and the
text and HTML forms of a header and a body.

Tables format only the rows they show, so a table of a million rows costs the
same as one of ten.
"""

from __future__ import annotations

import html

import numpy as np
import pandas as pd

FENCE = "{fence}"
#: Tables longer than this are shown as HEAD and TAIL rows around an ellipsis.
MAX_ROWS = 20
HEAD = TAIL = 5


def formatted_form(d) -> str:
    """'label: value' lines, labels padded to one width."""
    items = [(str(k), _scalar_text(v)) for k, v in d.items()]
    if not items:
        return ""
    width = max(len(k) for k, _ in items)
    return "\n".join(f"{k.ljust(width)}: {v}" for k, v in items)


def _scalar_text(v) -> str:
    if isinstance(v, (float, np.floating)):
        return _float_text(float(v))
    return str(v)


def _float_text(x: float) -> str:
    if x != x:
        return "nan"
    return f"{x:.10g}"


def _column_cells(col, rows: np.ndarray) -> list[str]:
    if isinstance(col, (pd.DatetimeIndex, pd.Series, pd.Index)):
        values = col[rows]
        if isinstance(values, pd.DatetimeIndex):
            return [str(t) for t in values]
        return [str(x) for x in values]
    arr = np.asarray(col)
    if arr.ndim == 0:
        arr = arr.reshape(1)
    picked = arr[rows]
    if picked.dtype.kind == "f":
        return [_float_text(float(x)) for x in picked]
    if picked.dtype.kind == "M":
        return [str(pd.Timestamp(x)) for x in picked]
    return [str(x) for x in picked]


def _length(col) -> int:
    # A Timestamp column has been made a one-row DatetimeIndex by then.
    return len(col) if not isinstance(col, np.ndarray) or col.ndim else 1


def formatted_frame(d) -> str:
    """A right-aligned text table of the columns of `d`, head and tail only when long."""
    columns = [(str(k), (pd.DatetimeIndex([v]) if isinstance(v, pd.Timestamp) else v)) for k, v in d.items()]
    if not columns:
        return ""
    n = max(_length(c) for _, c in columns)
    rows = np.r_[0:HEAD, n - TAIL:n] if n > MAX_ROWS else np.arange(n)
    cells = [_column_cells(c, rows) for _, c in columns]
    labels = [k for k, _ in columns]
    widths = [max([len(lab)] + [len(s) for s in col]) for lab, col in zip(labels, cells, strict=True)]
    lines = ["  ".join(lab.rjust(w) for lab, w in zip(labels, widths, strict=True))]
    for j in range(len(rows)):
        if n > MAX_ROWS and j == HEAD:
            lines.append("  ".join("...".rjust(w) for w in widths))
        lines.append("  ".join(col[j].rjust(w) for col, w in zip(cells, widths, strict=True)))
    return "\n".join(lines)


def render_text(header, body) -> str:
    """The header, then the body with its '{fence}' lines as rules as wide as the text."""
    header = str(header)
    lines = str(body).split("\n")
    width = max([len(header)] + [len(line) for line in lines if line != FENCE])
    rule = "-" * width
    return "\n".join([header, rule] + [rule if line == FENCE else line for line in lines])


def render_html(header, body) -> str:
    """The text form in a preformatted HTML block, for notebooks."""
    text = render_text(header, body)
    title, _, rest = text.partition("\n")
    return f"<div><strong>{html.escape(title)}</strong><pre>{html.escape(rest)}</pre></div>"
