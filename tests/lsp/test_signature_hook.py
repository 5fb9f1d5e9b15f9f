"""The signature-help hook as the server calls it: the SignatureHelp of the
call around the cursor in the unsaved text, parameters labelled as the
client reads them, nothing (None, so another plugin may answer) outside a
call, when switched off or on an internal error."""

import logging

import pytest
from pylsp.config.config import Config

from roraruva.lsp import plugin, sessions

PROJECT = {
    "shop/__init__.py": "",
    "shop/item.py": """
        class Item:
            def __init__(self, name, price=0.0, *, tags=None):
                self.name = name

            def save(self, path, *, overwrite=False):
                return True
        """,
}

OFFSETS = {"textDocument": {"signatureHelp": {"signatureInformation": {
    "parameterInformation": {"labelOffsetSupport": True}}}}}


@pytest.fixture
def shop(server):
    server.write(PROJECT)
    return server


def help_at(server, text, config=None):
    document, position = server.open("main.py", text)
    return plugin.pylsp_signature_help(config or server.config, server.workspace, document, position)


@pytest.mark.parametrize("text, label, active", [
    ("from shop.item import Item\nItem(|", "Item(name, price=..., *, tags=...)", 0),
    ("from shop.item import Item\nItem('a', |", "Item(name, price=..., *, tags=...)", 1),
    ("from shop.item import Item\nItem('a', tags=|", "Item(name, price=..., *, tags=...)", 2),
    ("from shop.item import Item\nItem('a').save(|", "save(path, *, overwrite=...)", 0),
    ("from shop.item import Item\nItem('a').save(Item(|", "Item(name, price=..., *, tags=...)", 0),
])
def test_signature_help(shop, text, label, active):
    found = help_at(shop, text)
    assert found["signatures"][0]["label"] == label
    assert found["activeSignature"] == 0 and found["activeParameter"] == active
    assert found["signatures"][0]["activeParameter"] == active


def test_parameter_labels_as_text_or_offsets(shop):
    text = "from shop.item import Item\nItem('a').save(|"
    plain = help_at(shop, text)["signatures"][0]
    assert [p["label"] for p in plain["parameters"]] == ["path", "overwrite=..."]
    config = Config(shop.config.root_uri, {}, 0, OFFSETS)
    offsets = help_at(shop, text, config)["signatures"][0]
    assert [plain["label"][start:end] for start, end in (p["label"] for p in offsets["parameters"])] == \
        ["path", "overwrite=..."]


def test_offsets_count_utf16_units(shop):
    shop.write({"shop/wide.py": "def 𠀀(𠀁, b):\n    pass\n"})
    config = Config(shop.config.root_uri, {}, 0, OFFSETS)
    found = help_at(shop, "from shop.wide import 𠀀\n𠀀(1, |", config)["signatures"][0]
    assert found["label"] == "𠀀(𠀁, b)"
    assert [p["label"] for p in found["parameters"]] == [[3, 5], [7, 8]]


def test_overloads_from_stubs(shop):
    found = help_at(shop, "max(1, 2, |")
    assert len(found["signatures"]) > 1
    active = found["signatures"][found["activeSignature"]]
    assert active["label"].startswith("max(arg1, arg2, *_args")
    assert found["activeParameter"] == 2


@pytest.mark.parametrize("text", ["x = 1|", "undefined(|", "print(1)|"])
def test_nothing_outside_a_known_call(shop, text):
    assert help_at(shop, text) is None


def test_switched_off(shop):
    shop.settings(signatures=False)
    assert help_at(shop, "print(|") is None


def test_internal_error_is_logged_and_answers_nothing(shop, monkeypatch, caplog):
    workspace = sessions.session_for(shop.workspace).workspace

    def broken(*args, **kwargs):
        raise RuntimeError("engine fault")
    monkeypatch.setattr(workspace, "signatures", broken)
    with caplog.at_level(logging.ERROR, logger="roraruva.lsp.plugin"):
        assert help_at(shop, "print(|") is None
    assert "engine fault" in caplog.text
