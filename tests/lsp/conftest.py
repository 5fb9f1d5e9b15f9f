"""Fixtures of the plugin tests: the server's own config, workspace and
documents over the test's project folder (`project`, tests/conftest.py),
with the plugin's hooks called the way the server calls them (no server
process; tests/package starts one).

    def test_x(server):
        server.write({"pkg/__init__.py": "X = 1"})
        doc, position = server.open("main.py", "import pkg\\npkg.|")
        items = plugin.pylsp_completions(server.config, server.workspace, doc, position)
"""

import pytest
from pylsp import uris
from pylsp.config.config import Config
from pylsp.workspace import Workspace

from projectfiles import write_files
from textcursor import marked


class Server:
    """What the server hands the plugin's hooks, over a project folder."""

    def __init__(self, root):
        self.root = root
        uri = uris.from_fs_path(str(root))
        self.config = Config(uri, {}, 0, {})
        self.workspace = Workspace(uri, None, self.config)

    def write(self, files):
        """Files on disk (path relative to the root -> text or bytes), as
        the `project` fixture writes them."""
        write_files(self.root, files)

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
def server(project, monkeypatch, model_cache):
    monkeypatch.setenv("RORARUVA_CACHE_DIR", model_cache)
    return Server(project({}))
