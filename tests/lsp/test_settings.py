"""The plugin's settings: what schema.json declares is what the server is
offered as defaults and what the hooks read, and the client's settings
switch each part."""

import pytest

from roraruva.lsp import plugin, settings


_JSON_TYPES = {"boolean": bool, "string": str, "null": type(None), "array": list}


def test_every_declared_setting_is_complete():
    declared = settings.schema()["properties"]
    assert declared
    for key, entry in declared.items():
        assert key.startswith("pylsp.plugins.roraruva."), key
        types = entry["type"] if isinstance(entry["type"], list) else [entry["type"]]
        assert type(entry["default"]) in {_JSON_TYPES[name] for name in types}, key
        assert entry["description"], key


def test_defaults_offered_to_the_server_are_the_declared_ones():
    assert plugin.pylsp_settings(config=None) == {"plugins": {"roraruva": {
        "enabled": True, "completions": True, "diagnostics": True, "signatures": True, "python": None,
        "extra_paths": []}}}


@pytest.mark.parametrize("client, expected", [
    ({}, (None, ())),
    ({"python": "/opt/py/bin/python", "extra_paths": ["src", "lib"]}, ("/opt/py/bin/python", ("src", "lib"))),
    ({"python": "  ", "extra_paths": []}, (None, ())),             # blank: unset
    ({"python": 3, "extra_paths": "src"}, (None, ("src",))),        # one folder given as a string
    ({"extra_paths": ["src", 7, ""]}, (None, ("src",))),            # what is no folder name is left out
    ({"extra_paths": {"src": True}}, (None, ())),
])
def test_target_settings(server, client, expected):
    server.settings(**client)
    assert settings.target(server.config) == expected


@pytest.mark.parametrize("part", ["completions", "diagnostics", "signatures"])
@pytest.mark.parametrize("client, expected", [
    ({}, True),                   # nothing said: the default
    ({"completions": False, "diagnostics": False, "signatures": False}, False),
    ({"completions": True, "diagnostics": True, "signatures": True}, True),
])
def test_client_settings_switch_each_part(server, part, client, expected):
    server.settings(**client)
    assert settings.enabled(server.config, part) is expected


def test_one_part_off_leaves_the_other_on(server):
    server.settings(completions=False)
    assert not settings.enabled(server.config, "completions")
    assert settings.enabled(server.config, "diagnostics")
