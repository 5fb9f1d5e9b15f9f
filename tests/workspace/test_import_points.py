"""Completions inside import statements: module paths, with text after the
cursor too, and nothing for what is not a module."""

import pytest

from wshelp import names

PROJECT = {
    "pkg/__init__.py": "TOP = 1\n",
    "pkg/alpha.py": "ZED = 1\nZOO = 2\n",
    "pkg/beta.py": "",
    "pkg/sub/__init__.py": "",
    "pkg/sub/deep.py": "",
    "plain.py": "VALUE = 1\n",
}


@pytest.mark.parametrize("text, expected", [
    # a module whose stubs make it a package
    ("from os.|", {"path"}),
    ("import os.|", {"path"}),
    ("import os.pa|", {"path"}),
    # a package's submodules, also with text after the cursor
    ("from pkg.| import mod", {"alpha", "beta", "sub"}),
    ("from pkg.s| import x", {"sub"}),
    ("import pkg.al|, os", {"alpha"}),
    ("import os, pkg.sub.|", {"deep"}),
    ("import pkg.|\nx = 1", {"alpha", "beta", "sub"}),
    ("from pkg import al|", {"alpha"}),
    ("from pkg.alpha import Z|", {"ZED", "ZOO"}),
    ("from pkg.alpha import (ZED, Z|)", {"ZED", "ZOO"}),
    # what is not found, or not a package, has no submodules
    ("import nosuchmod.|", set()),
    ("from nosuchmod.| import x", set()),
    ("from nosuchmod import |", set()),
    ("import plain.|", set()),
    ("from pkg.alpha.| import x", set()),
    ("import os.sep.|", set()),
    ("import os.path.|", set()),
    # a name bound by an import that is not found has no attributes
    ("import nosuchmod\nnosuchmod.|", set()),
    ("from nosuchmod import thing\nthing.|", set()),
])
def test_import_paths(project, complete, text, expected):
    project(PROJECT)
    assert names(complete("main.py", text)) == expected
