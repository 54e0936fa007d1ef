"""The lazy names of the packages are typed: each name of a package's
_LAZY table is imported, from the module the table names, in the package's
`if TYPE_CHECKING:` block, which type checkers and editors read in place of
the __getattr__ they cannot run. (make typecheck runs the checkers.)"""

import ast
import importlib
import inspect

import pytest


def type_checking_imports(module):
    """{name: module} of the imports under `if TYPE_CHECKING:` in `module`."""
    tree = ast.parse(inspect.getsource(module))
    names = {}
    for node in tree.body:
        if isinstance(node, ast.If) and isinstance(node.test, ast.Name) and node.test.id == "TYPE_CHECKING":
            for item in node.body:
                if isinstance(item, ast.ImportFrom):
                    for alias in item.names:
                        # "X as X" marks a re-export for the checkers.
                        assert alias.asname == alias.name, f"{alias.name} is imported without 'as {alias.name}'"
                        names[alias.name] = item.module
    return names


@pytest.mark.parametrize("package", ["astrovelkin", "astrovelkin.state"])
def test_lazy_names_are_imported_for_type_checkers(package):
    module = importlib.import_module(package)
    assert type_checking_imports(module) == module._LAZY
