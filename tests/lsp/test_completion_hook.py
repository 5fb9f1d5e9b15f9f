"""The completion hook as the server calls it: the document's unsaved text
is what is completed, the workspace follows its edits, the protocol's
positions are translated, the setting switches it off, and an internal
error is logged and answered with no items."""

import logging
import os

import pytest

from lsphelp import labels
from roraruva.lsp import plugin, sessions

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

            def clone(self):
                return Item(self.name)
        """,
}


@pytest.fixture
def shop(server):
    server.write(PROJECT)
    return server


def complete(server, document, position):
    return plugin.pylsp_completions(server.config, server.workspace, document, position)


@pytest.mark.parametrize("text, present, absent", [
    # a module's attributes
    ("import os\nos.|", {"path", "getcwd", "sep"}, {"Item"}),
    # filtered by the prefix typed
    ("import os\nos.getc|", {"getcwd", "getcwdb"}, {"path", "sep"}),
    # an instance of a class whose base is in another file
    ("from shop.item import Item\nItem('a').|", {"clone", "save", "_flush", "name"}, set()),
    # inside a call: the keyword arguments as `name=`, beside the names there
    ("from shop.item import Item\nItem(|", {"name=", "price=", "tags=", "Item", "len"}, set()),
    # a parameter bound by position, or by keyword, is no keyword argument any more
    ("from shop.item import Item\nItem('a').save('p', |", {"overwrite="}, {"name=", "path="}),
    ("from shop.item import Item\nItem(tags=1, |", {"name=", "price="}, {"tags="}),
    ("from dataclasses import dataclass\n@dataclass\nclass P:\n    x: int\nP(|", {"x="}, set()),
    # import paths, dict keys
    ("from os.|", {"path"}, {"getcwd"}),
    ("d = {'alpha': 1, 'beta': 2}\nd['|", {"alpha", "beta"}, {"d", "len"}),
    # plain names of the scope
    ("import os\ndef f(alpha):\n    al|", {"alpha", "all"}, {"os"}),
])
def test_completions(shop, text, present, absent):
    document, position = shop.open("main.py", text)
    found = set(labels(complete(shop, document, position)))
    assert present <= found and not absent & found


def test_public_names_sort_before_private_ones(shop):
    document, position = shop.open("main.py", "from shop.item import Item\nItem('a').|")
    order = [item["label"] for item in sorted(complete(shop, document, position), key=lambda i: i["sortText"])]
    assert order.index("save") < order.index("_flush") < order.index("__init__")


def test_keyword_argument_items(shop):
    document, position = shop.open("main.py", "from shop.item import Item\nItem(|")
    item = next(i for i in complete(shop, document, position) if i["label"] == "price=")
    assert item["insertText"] == "price=" and item["detail"].startswith("keyword argument")


def test_dict_key_items_insert_the_key(shop):
    """The editor already has the quote: the key alone is inserted."""
    document, position = shop.open("main.py", "d = {'alpha': 1, 'beta': 2}\nd['al|")
    assert [(i["label"], i["insertText"]) for i in complete(shop, document, position)] == [("alpha", "alpha")]


def test_unsaved_text_is_completed_not_the_file(shop):
    shop.write({"main.py": "import os\n"})
    document, position = shop.open("main.py", "import json\njson.|")
    assert "dumps" in labels(complete(shop, document, position))


def test_edits_are_followed(shop):
    # Names that begin with what was typed come first (looser matches follow).
    document, position = shop.open("main.py", "def first(): pass\nfir|")
    assert labels(complete(shop, document, position))[:2] == ["first", "FileExistsError"]
    position = shop.change(document, "def first(): pass\ndef firm(): pass\nfir|")
    assert labels(complete(shop, document, position))[:3] == ["firm", "first", "FileExistsError"]
    position = shop.change(document, "def firm(): pass\nfir|")
    assert labels(complete(shop, document, position))[:2] == ["firm", "FileExistsError"]


def test_columns_in_utf16_units(shop):
    # The emoji is two units of the protocol's column and one character.
    document, position = shop.open("main.py", "import os\ns = '😀'; os.getc|")
    assert position["character"] == len("s = '😀'; os.getc") + 1
    assert set(labels(complete(shop, document, position))[:2]) == {"getcwd", "getcwdb"}


@pytest.mark.parametrize("position", [
    {"line": 9, "character": 0},          # past the last line
    {"line": 0, "character": 99},         # past the line's end: the end of the line
])
def test_positions_outside_the_text(shop, position):
    document, _ = shop.open("main.py", "zzq")
    assert complete(shop, document, position) == []


def test_switched_off(shop):
    shop.settings(completions=False)
    document, position = shop.open("main.py", "import os\nos.|")
    assert complete(shop, document, position) == []


def test_internal_error_is_logged_and_answers_nothing(shop, monkeypatch, caplog):
    document, position = shop.open("main.py", "import os\nos.|")
    workspace = sessions.session_for(shop.workspace).workspace

    def broken(*args, **kwargs):
        raise RuntimeError("engine fault")
    monkeypatch.setattr(workspace, "completions", broken)
    with caplog.at_level(logging.ERROR, logger="roraruva.lsp.plugin"):
        assert complete(shop, document, position) == []
    assert "engine fault" in caplog.text
    # The next request is answered again.
    monkeypatch.undo()
    assert "path" in labels(complete(shop, document, position))


def test_document_that_cannot_be_read_answers_nothing(shop, caplog):
    # A document the client never opened is read from disk by the server.
    document = shop.workspace.get_document(shop.uri("missing.py"))
    with caplog.at_level(logging.ERROR, logger="roraruva.lsp.plugin"):
        assert complete(shop, document, {"line": 0, "character": 0}) == []
    assert "missing.py" in caplog.text


def test_a_cache_folder_others_can_write_is_logged_once_and_not_used(shop, tmp_path, monkeypatch, caplog):
    folder = tmp_path / "shared"
    folder.mkdir()
    folder.chmod(0o777)
    monkeypatch.setenv("RORARUVA_CACHE_DIR", str(folder))
    for text in ("from shop.item import Item\nItem('a').|", "from shop.item import Item\nItem('a').cl|"):
        document, position = shop.open("main.py", text)
        assert "clone" in labels(complete(shop, document, position))
    reports = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING and str(folder) in r.getMessage()]
    assert len(reports) == 1 and f"chmod 700 {folder}" in reports[0]
    assert os.listdir(folder) == []
