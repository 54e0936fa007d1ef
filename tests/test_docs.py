"""The documentation: the code blocks of its Markdown pages run as doctests
(so a page never goes stale), and, on the site that `make docs` has just
built (it names the site in ASTROVELKIN_DOCS_SITE), every page is there,
every internal link resolves and every gallery page shows its figures."""

import doctest
import os
import pathlib
import re
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

import pytest
from matplotlib import pyplot

ROOT = pathlib.Path(__file__).resolve().parents[1]
DOCS = ROOT / "docs"
SITE = pathlib.Path(os.environ.get("ASTROVELKIN_DOCS_SITE", ROOT / "build" / "docs" / "html"))
PAGES = sorted(DOCS.rglob("*.md"))
EXAMPLES = [p for p in PAGES if "```python" in p.read_text()]


def run_blocks(path):
    """Runs the ```python blocks of `path` as one doctest; the report of
    the failures ("" when none)."""
    blocks = re.findall(r"```python\n(.*?)```", path.read_text(), re.S)
    test = doctest.DocTestParser().get_doctest("\n".join(blocks), {}, path.name, str(path), 0)
    report = []
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    try:
        runner.run(test, out=report.append)
    finally:
        pyplot.close("all")
    return runner.failures, "".join(report)


@pytest.mark.parametrize("path", EXAMPLES, ids=[str(p.relative_to(DOCS)) for p in EXAMPLES])
def test_page_examples(path):
    failures, report = run_blocks(path)
    assert failures == 0, report


class _Links(HTMLParser):
    """The link targets (href, src) and image sources of one page."""

    def __init__(self):
        super().__init__()
        self.targets, self.images, self.ids = [], [], set()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for key in ("href", "src"):
            if attrs.get(key):
                self.targets.append(attrs[key])
        if tag == "img" and attrs.get("src"):
            self.images.append(attrs["src"])


def parse(page):
    links = _Links()
    links.feed(page.read_text(encoding="utf-8"))
    return links


def broken_links(site):
    """(page, target) for every internal link or image of the site at
    `site` whose file, or anchor in that file, does not exist."""
    # _static holds the theme's assets, templates among them, not pages.
    pages = {p: parse(p) for p in site.rglob("*.html") if "_static" not in p.relative_to(site).parts}
    broken = []
    for page, links in pages.items():
        for target in links.targets:
            parts = urlsplit(target)
            if parts.scheme or parts.netloc or target.startswith(("mailto:", "data:", "javascript:")):
                continue
            path = (page.parent / unquote(parts.path)).resolve() if parts.path else page
            if path.is_dir():
                path = path / "index.html"
            if not path.exists():
                broken.append((page.relative_to(site), target))
            elif parts.fragment and path.suffix == ".html":
                ids = pages[path].ids if path in pages else parse(path).ids
                if unquote(parts.fragment) not in ids:
                    broken.append((page.relative_to(site), target))
    return broken


def test_link_check_finds_a_missing_file_and_anchor(tmp_path):
    (tmp_path / "index.html").write_text(
        '<a href="a.html#top">ok</a><a href="b.html">gone</a><a href="a.html#nowhere">no anchor</a>'
        '<a href="https://example.org/x">outside</a><img src="_images/x.png">'
    )
    (tmp_path / "a.html").write_text('<h1 id="top">A</h1><a href="#top">self</a>')
    assert sorted(t for _, t in broken_links(tmp_path)) == ["_images/x.png", "a.html#nowhere", "b.html"]


# Only on a site built for this run: a site left from an earlier build may
# lack the pages added since.
built = pytest.mark.skipif("ASTROVELKIN_DOCS_SITE" not in os.environ, reason="checks the site that `make docs` builds")


@built
def test_every_page_is_built():
    sources = [p.relative_to(DOCS).with_suffix(".html") for p in PAGES]
    sources += [pathlib.Path("api") / p.with_suffix(".html").name for p in (DOCS / "api").glob("*.rst")]
    sources += [pathlib.Path("gallery") / (p.stem + ".html") for p in (ROOT / "examples").glob("*.py")]
    missing = [str(p) for p in sources if not (SITE / p).exists()]
    assert not missing


@built
def test_internal_links_resolve():
    assert broken_links(SITE) == []


@built
def test_gallery_pages_show_their_figures():
    for script in (ROOT / "examples").glob("plot_*.py"):
        images = [src for src in parse(SITE / "gallery" / f"{script.stem}.html").images if "sphx_glr" in src]
        assert images, f"{script.name}: no figure on its gallery page"
        for src in images:
            assert (SITE / "gallery" / unquote(src)).stat().st_size > 1000, src
