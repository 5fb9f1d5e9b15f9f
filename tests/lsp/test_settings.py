"""The plugin's settings: what schema.json declares is what the server is
offered as defaults and what the hooks read, and the client's settings
switch each part."""

import pytest

from roraruva.lsp import plugin, settings


def test_every_declared_setting_is_complete():
    declared = settings.schema()["properties"]
    assert declared
    for key, entry in declared.items():
        assert key.startswith("pylsp.plugins.roraruva."), key
        assert entry["type"] == "boolean" and isinstance(entry["default"], bool), key
        assert entry["description"], key


def test_defaults_offered_to_the_server_are_the_declared_ones():
    assert plugin.pylsp_settings(config=None) == {"plugins": {"roraruva": {
        "enabled": True, "completions": True, "diagnostics": True, "signatures": True}}}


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
