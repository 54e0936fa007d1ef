"""Sphinx configuration of the astrovelkin documentation (``make docs``).

The API reference is written here, one page per module of ``API_MODULES``
(a new public module is one more line of that list), from the modules'
``__all__`` or, for the compiled ephemeris module, from the names it defines.
The gallery runs the scripts ``examples/plot_*.py``; the other scripts of
``examples/`` are shown but not run.
"""

import importlib
import inspect
import os
from pathlib import Path

import astrovelkin

# The compiled module is imported here, before Sphinx loads its cached
# environment: imported first from write_api_pages in a build that reuses
# that cache, it was found without its classes.
import astrovelkin.state.ephemeris

os.environ.setdefault("MPLBACKEND", "Agg")

HERE = Path(__file__).resolve().parent

project = "astrovelkin"
author = "the astrovelkin developers"
copyright = "2026, the astrovelkin developers"
release = version = astrovelkin.__version__

extensions = [
    "myst_parser",
    "numpydoc",
    "sphinx.ext.autodoc",
    "sphinx.ext.mathjax",
    "sphinx_gallery.gen_gallery",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build"]
# Anchors for the headings of the Markdown pages, so that links such as
# architecture.md#threads resolve.
myst_heading_anchors = 3

# The build is offline: no intersphinx inventories, no remote images.
html_theme = "pydata_sphinx_theme"
html_title = "astrovelkin"
html_static_path = []
html_theme_options = {
    "navigation_with_keys": False,
    "show_toc_level": 2,
    "secondary_sidebar_items": ["page-toc"],
    "footer_start": ["copyright"],
    "footer_end": [],
}
html_sidebars = {"index": [], "getting-started": []}

# Every cross reference must resolve (with -W, a broken one fails the
# build), except those to other libraries (the build is offline: no
# inventories of theirs), to the type aliases of the annotations, and to the
# modules that define what the documented packages export.
nitpicky = True
nitpick_ignore_regex = [
    ("py:class", r"(numpy|pandas|matplotlib|pathlib|os|typing|collections\.abc)\..*"),
    ("py:class", r"Axes|Figure|DataFrame|Mapping|Self|ndarray|NDArray|Path"),
    ("py:class", r"ArrayLike|DatetimeLike|Duration|COE_dt|GeoState_dt"),
    ("py:class", r"InitialState|Impulse|Rotation|Source"),
    ("py:class", r"astrovelkin\.utils\.representable\.Representable"),
    ("py:mod", r"astrovelkin\.(units\.units|time\.time|mathtools\.ellipsoid\.ellipsoid|frames\.\w+|bodies\.bodies)"),
    # Docstrings may point at a private module or function for the details
    # of a method; private names have no page of their own.
    ("py:(mod|func|class)", r"astrovelkin\.(\w+\.)*_\w+(\.\w+)*"),
    ("py:class", r"np\..*"),
]

autodoc_member_order = "bysource"
autodoc_typehints = "signature"
# autodoc documents the members (:members:); numpydoc's tables of them
# would list them a second time.
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False

sphinx_gallery_conf = {
    "examples_dirs": str(HERE.parent / "examples"),
    "gallery_dirs": "gallery",
    "filename_pattern": r"/plot_",
    "ignore_pattern": r"__init__\.py",
    "download_all_examples": False,
    "remove_config_comments": True,
    "matplotlib_animations": False,
    "image_scrapers": ("matplotlib",),
    "within_subsection_order": "FileNameSortKey",
    "show_memory": False,
    "show_signature": False,
}

# The code blocks of the Markdown pages run as doctests in
# tests/test_docs.py (make docs runs it after the build).

# -- API reference ---------------------------------------------------------
# The public modules, in the order of the reference's index.
API_MODULES = [
    "astrovelkin",
    "astrovelkin.state.ephemeris",
    "astrovelkin.state.state",
    "astrovelkin.state.coe",
    "astrovelkin.time",
    "astrovelkin.frames",
    "astrovelkin.mathtools.ellipsoid",
    "astrovelkin.bodies",
    "astrovelkin.sgp4",
    "astrovelkin.propagation",
    "astrovelkin.stations",
    "astrovelkin.events",
    "astrovelkin.io",
    "astrovelkin.units",
    "astrovelkin.typing",
]


def public_names(module):
    """The documented names of `module`: its ``__all__`` without private
    names, or else the names whose objects it defines."""
    names = getattr(module, "__all__", None)
    if names is None:
        names = [
            name
            for name, value in vars(module).items()
            if getattr(value, "__module__", None) == module.__name__ and not inspect.ismodule(value)
        ]
    return [name for name in names if not name.startswith("_")]


def home(name, value, exports):
    """The page that documents `value`, exported as `name`: of the modules
    of API_MODULES that export it, the one with the longest name that its
    defining module starts with (``Time``, defined in astrovelkin.time.time,
    is documented as astrovelkin.time.Time), or else the first."""
    defined = getattr(value, "__module__", None) or ""
    if not inspect.isclass(value) and not callable(value):
        defined = getattr(type(value), "__module__", "") or ""
    pages = [m for m in API_MODULES if exports[m].get(name) is value]
    inside = [m for m in pages if defined == m or defined.startswith(m + ".")]
    return max(inside, key=len) if inside else pages[0]


def directive(module_name, name, value):
    if inspect.isclass(value):
        kind = "autoexception" if issubclass(value, BaseException) else "autoclass"
        return f".. {kind}:: {module_name}.{name}\n   :members:\n   :show-inheritance:\n"
    if callable(value):
        return f".. autofunction:: {module_name}.{name}\n"
    return f".. autodata:: {module_name}.{name}\n   :no-value:\n"


def reference(page, name, value):
    role = "class" if inspect.isclass(value) else "func" if callable(value) else "data"
    return f"- :py:{role}:`{page}.{name}`"


def write(page, text):
    # Written only when changed, so that an incremental build keeps its
    # cached pages.
    if not page.exists() or page.read_text() != text:
        page.write_text(text)


def write_api_pages(app):
    """One page per module of API_MODULES. A name is documented once, on
    its home page (see `home`); the other modules that export it list it
    with a link there."""
    out = HERE / "api"
    out.mkdir(exist_ok=True)
    modules = {name: importlib.import_module(name) for name in API_MODULES}
    exports = {name: {n: getattr(m, n) for n in public_names(m)} for name, m in modules.items()}
    index = [
        "API reference",
        "=============",
        "",
        "One page per public module.",
        "",
        ".. toctree::",
        "   :maxdepth: 1",
        "",
    ]
    for module_name in API_MODULES:
        lines = [module_name, "=" * len(module_name), "", f".. automodule:: {module_name}", "   :no-members:", ""]
        elsewhere = []
        for name, value in exports[module_name].items():
            page = home(name, value, exports)
            if page == module_name:
                lines.append(directive(module_name, name, value))
            else:
                elsewhere.append(reference(page, name, value))
        if elsewhere:
            lines += ["Also importable from here", "-------------------------", "", *elsewhere, ""]
        write(out / f"{module_name}.rst", "\n".join(lines))
        index.append(f"   {module_name}")
    write(out / "index.rst", "\n".join(index) + "\n")


def class_signature(app, what, name, obj, options, signature, return_annotation):
    """A class whose __new__ only passes its arguments on (``Time``) shows
    the signature of its __init__."""
    if what != "class" or signature != "(*args, **kwargs)" or "__init__" not in vars(obj):
        return None
    init = inspect.signature(obj.__init__)
    parameters = list(init.parameters.values())[1:]
    return str(init.replace(parameters=parameters, return_annotation=inspect.Signature.empty)), return_annotation


def setup(app):
    app.connect("builder-inited", write_api_pages)
    app.connect("autodoc-process-signature", class_signature)
