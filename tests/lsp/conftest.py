"""Fixtures of the plugin tests: the server's own config, workspace and
documents over a small project folder, with the plugin's hooks called the
way the server calls them (no server process; tests/package starts one).

    def test_x(server):
        server.write({"pkg/__init__.py": "X = 1"})
        doc, position = server.open("main.py", "import pkg\\npkg.|")
        items = plugin.pylsp_completions(server.config, server.workspace, doc, position)
"""

import textwrap

import pytest
from pylsp import uris
from pylsp.config.config import Config
from pylsp.workspace import Workspace

from lsphelp import marked


@pytest.fixture(scope="session")
def model_cache(tmp_path_factory):
    """One model cache folder for the session: the standard library's stubs
    are parsed once, not once per test."""
    return str(tmp_path_factory.mktemp("models"))


class Server:
    """What the server hands the plugin's hooks, over a project folder."""

    def __init__(self, root):
        self.root = root
        uri = uris.from_fs_path(str(root))
        self.config = Config(uri, {}, 0, {})
        self.workspace = Workspace(uri, None, self.config)

    def write(self, files):
        """Files on disk (path relative to the root -> text)."""
        for relative, content in files.items():
            path = self.root / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(textwrap.dedent(content))

    def uri(self, relative):
        return uris.from_fs_path(str(self.root / relative))

    def open(self, relative, text):
        """Opens a document with an unsaved text (didOpen); a `|` in the text
        marks the cursor.  Returns the document and the cursor's position."""
        text, position = marked(text)
        uri = self.uri(relative)
        self.workspace.put_document(uri, text, version=1)
        return self.workspace.get_document(uri), position

    def change(self, document, text):
        """Replaces the document's whole text (didChange); returns the
        position of the `|` in the new text."""
        text, position = marked(text)
        self.workspace.update_document(document.uri, {"text": text}, version=(document.version or 0) + 1)
        return position

    def settings(self, **plugin):
        """The client's settings for this plugin (didChangeConfiguration)."""
        self.config.update({"plugins": {"roraruva": plugin}})


@pytest.fixture
def server(tmp_path, monkeypatch, model_cache):
    monkeypatch.setenv("RORARUVA_CACHE_DIR", model_cache)
    root = tmp_path / "proj"
    root.mkdir()
    return Server(root)
