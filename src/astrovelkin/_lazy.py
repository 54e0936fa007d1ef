"""Names of a package imported on first access (PEP 562), so that importing
the package stays cheap: ``__getattr__, __dir__ = lazy(globals(), table)``
with ``table`` mapping each public name to the module that defines it."""

import importlib


def lazy(namespace: dict, table: dict[str, str]):
    """The module-level ``__getattr__`` and ``__dir__`` for `table`; a name
    once imported is stored in `namespace`, so later lookups skip them."""
    owner = namespace["__name__"]

    def __getattr__(name: str):
        module = table.get(name)
        if module is None:
            raise AttributeError(f"module {owner!r} has no attribute {name!r}")
        value = getattr(importlib.import_module(module), name)
        namespace[name] = value
        return value

    def __dir__():
        return sorted(set(namespace) | set(table))

    return __getattr__, __dir__
