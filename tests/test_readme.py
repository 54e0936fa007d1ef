"""The examples of README.md run as doctests, so the README never goes stale."""

import doctest
import pathlib
import re

from matplotlib import pyplot

README = pathlib.Path(__file__).resolve().parents[1] / "README.md"


def test_readme_examples():
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert blocks, "README.md has no python examples"
    test = doctest.DocTestParser().get_doctest("\n".join(blocks), {}, "README.md", str(README), 0)
    report = []
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    try:
        runner.run(test, out=report.append)
    finally:
        pyplot.close("all")
    assert runner.failures == 0, "".join(report)
