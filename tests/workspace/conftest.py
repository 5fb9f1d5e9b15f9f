"""Fixtures of the workspace tests: workspaces over the test's project
folder (`project` and `root` come from tests/conftest.py).

    def test_x(project, complete):
        project({"pkg/__init__.py": "", "pkg/a.py": "X = 1"})
        assert "X" in names(complete("main.py", "from pkg import a\\na.|"))   # names: wshelp

A `|` in the text given to `complete` marks the cursor (textcursor.py).
Every workspace of a session shares one model cache folder, so the standard
library's stubs are parsed once per session, not once per test.
"""

import sys

import pytest

from roraruva.workspace.workspace import Workspace
from textcursor import cursor


@pytest.fixture
def workspace(root, model_cache):
    root.mkdir(parents=True, exist_ok=True)
    stdlib = [p for p in sys.path if p.startswith(sys.base_prefix) or "dist-packages" in p]
    return Workspace([str(root)] + stdlib, cache_dir=model_cache)


@pytest.fixture
def complete(workspace, root):
    """complete(relative path, text with a `|` cursor) -> [(name, domains)]."""
    def run(relative, marked, rich=False):
        text, line, column = cursor(marked)
        path = str(root / relative)
        if rich:
            return workspace.completions(path, line, column, text)
        return workspace.complete(path, line, column, text)
    return run
