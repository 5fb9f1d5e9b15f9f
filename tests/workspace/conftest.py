"""Fixtures of the workspace tests: small projects written to a temporary
folder, and workspaces over them.

    def test_x(project, complete):
        project({"pkg/__init__.py": "", "pkg/a.py": "X = 1"})
        assert "X" in names(complete("main.py", "from pkg import a\\na.|"))   # names: wshelp

A `|` in the text given to `complete` marks the cursor.  Every workspace of
a session shares one model cache folder, so the standard library's stubs are
parsed once per session, not once per test.
"""

import sys
import textwrap

import pytest

from roraruva.workspace.workspace import Workspace
from wshelp import cursor


@pytest.fixture(scope="session")
def model_cache(tmp_path_factory):
    return str(tmp_path_factory.mktemp("models"))


@pytest.fixture
def root(tmp_path):
    return tmp_path / "proj"


@pytest.fixture
def project(root):
    """Writes files (path relative to the project root -> text or bytes)."""
    def write(files):
        for relative, content in files.items():
            path = root / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(content, bytes):
                path.write_bytes(content)
            else:
                path.write_text(textwrap.dedent(content))
        return root
    root.mkdir(parents=True, exist_ok=True)
    return write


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
