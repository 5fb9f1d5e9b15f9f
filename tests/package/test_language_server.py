"""The plugin in the real server: Debian's python-lsp-server started from
the venv the package is installed in (`python -m pylsp`, over stdio), and
spoken to as an editor does: initialize, open a document, completions,
signature help, an edit, the diagnostics published after it, shutdown and
exit.  The server finds the plugin through the package's entry point; its
own completion and lint plugins are switched off, so every answer checked
here is the plugin's.  Every wait is bounded (lspclient): a hung server fails
the test."""

import sys
import textwrap
from pathlib import Path

import pytest

from lspclient import LanguageServer

PROJECT = {
    "shop/__init__.py": "",
    "shop/base.py": """
        class Base:
            def save(self, path, *, overwrite=False):
                return True

            def _flush(self):
                pass
        """,
    "shop/item.py": """
        from .base import Base

        class Item(Base):
            def __init__(self, name, price=0.0, *, tags=None):
                self.name = name
        """,
    # What is on disk; the editor's buffer differs.
    "main.py": "import os\n",
}

# The buffer as opened: one line to complete per case below.
OPENED = """\
import os
from shop.item import Item

hammer = Item("hammer")
os.
hammer.
Item(
"""

# After the edit: json is imported and not used.
EDITED = """\
import os
import json
from shop.item import Item

hammer = Item("hammer", price=os.cpu_count())
"""

QUIET = {"jedi_completion": {"enabled": False}, "rope_completion": {"enabled": False},
         "pyflakes": {"enabled": False}, "pycodestyle": {"enabled": False},
         "mccabe": {"enabled": False}, "pydocstyle": {"enabled": False},
         "pylint": {"enabled": False}, "flake8": {"enabled": False}}


def settings(**roraruva):
    return {"settings": {"pylsp": {"plugins": {**QUIET, "roraruva": roraruva}}}}


@pytest.fixture
def project(tmp_path):
    root = tmp_path / "project"
    for relative, content in PROJECT.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(content))
    return root


@pytest.fixture
def server(project, tmp_path):
    """The server, initialized on the project folder; stopped (or killed)
    at the end.  Its log goes to a file shown when a test fails."""
    log = tmp_path / "server.log"
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "RORARUVA_CACHE_DIR": str(tmp_path / "models")}
    with open(log, "wb") as stderr, LanguageServer([sys.executable, "-m", "pylsp", "-v"], cwd=str(tmp_path),
                                                   env=env, stderr=stderr, timeout=60) as server:
        server.log = log
        result = server.request("initialize", {"processId": None, "rootUri": project.as_uri(),
                                               "capabilities": {}})
        assert "completionProvider" in result["capabilities"]
        server.notify("initialized", {})
        server.notify("workspace/didChangeConfiguration", settings())
        yield server


def cursor_after(text, line_text):
    """The position at the end of the line that reads `line_text`."""
    lines = text.splitlines()
    return {"line": lines.index(line_text), "character": len(line_text)}


def complete(server, uri, position):
    result = server.request("textDocument/completion", {"textDocument": {"uri": uri}, "position": position})
    return {item["label"]: item for item in result["items"]}


def show_log(server):
    return Path(server.log).read_text(errors="replace")[-4000:]


def test_session(server, project):
    uri = (project / "main.py").as_uri()
    server.notify("textDocument/didOpen", {"textDocument": {
        "uri": uri, "languageId": "python", "version": 1, "text": OPENED}})

    # after `os.`: the module's names, the buffer's import (not the file's)
    items = complete(server, uri, cursor_after(OPENED, "os."))
    assert {"path", "getcwd", "sep"} <= items.keys(), show_log(server)
    assert items["path"]["kind"] == 9 and items["getcwd"]["kind"] == 3

    # an instance of a class whose base is in another file
    items = complete(server, uri, cursor_after(OPENED, "hammer."))
    assert {"save", "_flush", "name"} <= items.keys(), show_log(server)
    assert items["save"]["kind"] == 2
    assert items["save"]["sortText"] < items["_flush"]["sortText"]

    # inside a call: the keyword arguments, as `name=`
    items = complete(server, uri, cursor_after(OPENED, "Item("))
    assert {"name=", "price=", "tags="} <= items.keys(), show_log(server)
    assert items["price="]["insertText"] == "price="

    # signature help there: the __init__ without self, first parameter active
    signatures = server.request("textDocument/signatureHelp", {"textDocument": {"uri": uri},
                                                              "position": cursor_after(OPENED, "Item(")})
    assert signatures["signatures"][0]["label"] == "Item(name, price=..., *, tags=...)", show_log(server)
    assert signatures["activeParameter"] == 0

    # the edit: the workspace follows the buffer
    server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                             "contentChanges": [{"text": EDITED}]})
    position = {"line": 4, "character": len('hammer = Item("hammer", price=os.cpu_')}
    assert "cpu_count" in complete(server, uri, position), show_log(server)

    # the diagnostics of the edited buffer: json is not used
    published = server.wait_for("textDocument/publishDiagnostics", lambda params: params["uri"] == uri and any(
        "json" in item["message"] for item in params["diagnostics"]))
    assert published["diagnostics"] == [{
        "source": "roraruva", "code": "unused-import", "message": "'json' imported but unused",
        "severity": 2, "tags": [1],
        "range": {"start": {"line": 1, "character": 7}, "end": {"line": 1, "character": 11}}}]

    # switched off in the client's settings: nothing answers any more
    server.notify("workspace/didChangeConfiguration", settings(completions=False))
    assert complete(server, uri, cursor_after(EDITED, "import os")) == {}

    assert server.stop() == 0
