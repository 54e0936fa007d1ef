"""Formatting behind `Representable`: aligned forms, text tables, and the
text and HTML forms of a header and a body.

Tables format only the rows they show, so a table of a million rows costs the
same as one of ten.
"""

from __future__ import annotations

import contextlib
import contextvars
import html

import numpy as np
import pandas as pd

FENCE = "{fence}"
#: Tables longer than this are shown as HEAD and TAIL rows around an ellipsis.
MAX_ROWS = 20
HEAD = TAIL = 5


def formatted_form(d) -> str:
    """'label: value' lines, labels padded to one width."""
    if _capture_of(d, "form"):
        return ""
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


def table_cells(d):
    """The cells of the table of the columns of `d`, as both table forms show them.

    Returns (labels, cells, n): the column titles, one list of cell texts per
    column for the rows shown (all rows, or HEAD then TAIL rows when there are
    more than MAX_ROWS), and the number of rows. Only shown rows are formatted.
    """
    columns = [(str(k), (pd.DatetimeIndex([v]) if isinstance(v, pd.Timestamp) else v)) for k, v in d.items()]
    if not columns:
        return [], [], 0
    n = max(_length(c) for _, c in columns)
    rows = np.r_[0:HEAD, n - TAIL : n] if n > MAX_ROWS else np.arange(n)
    cells = [_column_cells(c, rows) for _, c in columns]
    return [k for k, _ in columns], cells, n


def formatted_frame(d) -> str:
    """A right-aligned text table of the columns of `d`, head and tail only when long."""
    if _capture_of(d, "table"):
        return ""
    labels, cells, n = table_cells(d)
    if not labels:
        return ""
    widths = [max([len(lab)] + [len(s) for s in col]) for lab, col in zip(labels, cells, strict=True)]
    lines = ["  ".join(lab.rjust(w) for lab, w in zip(labels, widths, strict=True))]
    for j in range(len(cells[0])):
        if n > MAX_ROWS and j == HEAD:
            lines.append("  ".join("...".rjust(w) for w in widths))
        lines.append("  ".join(col[j].rjust(w) for col, w in zip(cells, widths, strict=True)))
    return "\n".join(lines)


# While a capture is active (in this thread or task), the two formatters keep
# the mapping they are handed instead of formatting it: the HTML form reads
# the very form and columns of the text form this way.
_capture: contextvars.ContextVar[dict | None] = contextvars.ContextVar("astrovelkin_capture", default=None)


def _capture_of(d, key: str) -> bool:
    got = _capture.get()
    if got is None:
        return False
    got[key] = d
    return True


@contextlib.contextmanager
def capturing():
    """Within the block, `formatted_form` and `formatted_frame` return "" and
    record their mapping in the yielded dict (keys "form" and "table")."""
    got: dict = {}
    token = _capture.set(got)
    try:
        yield got
    finally:
        _capture.reset(token)


def html_table(labels, cells, n, cls: str = "") -> str:
    """An HTML table of `table_cells` output: a header row, the shown rows and,
    for a long table, a row of ellipses between head and tail. All text is
    escaped."""
    esc = html.escape
    head = "".join(f"<th>{esc(lab)}</th>" for lab in labels)
    body = []
    shown = len(cells[0]) if cells else 0
    for j in range(shown):
        if n > MAX_ROWS and j == HEAD:
            body.append("<tr>" + "<td>&#8230;</td>" * len(labels) + "</tr>")
        body.append("<tr>" + "".join(f"<td>{esc(col[j])}</td>" for col in cells) + "</tr>")
    attr = f' class="{esc(cls)}"' if cls else ""
    return f"<table{attr}><thead><tr>{head}</tr></thead><tbody>{''.join(body)}</tbody></table>"


def html_form(d) -> str:
    """The 'label: value' lines of `d` as a two-column HTML table (escaped)."""
    esc = html.escape
    rows = "".join(f"<tr><th>{esc(str(k))}</th><td>{esc(_scalar_text(v))}</td></tr>" for k, v in d.items())
    return f"<table><tbody>{rows}</tbody></table>"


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
