"""The plugin's settings: declared once in `schema.json` (the server's
settings-schema form, which editors read to show them), offered to the
server as defaults, and read back per document."""

from __future__ import annotations

import json
from importlib import resources
from typing import Any

__all__ = ["PLUGIN", "defaults", "enabled", "schema", "target"]

PLUGIN = "roraruva"     # the plugin's name in the server: its entry point and settings key
_PREFIX = f"pylsp.plugins.{PLUGIN}."


def schema() -> dict[str, Any]:
    """The declared settings, as `schema.json` holds them."""
    text = resources.files(__package__).joinpath("schema.json").read_text(encoding="utf-8")
    declared: dict[str, Any] = json.loads(text)
    return declared


def defaults() -> dict[str, Any]:
    """The settings' defaults in the form the server merges plugin settings:
    {"plugins": {"roraruva": {"completions": True, ...}}}."""
    own = {}
    for key, declared in schema()["properties"].items():
        if key.startswith(_PREFIX):
            own[key[len(_PREFIX):]] = declared["default"]
    return {"plugins": {PLUGIN: own}}


_DEFAULTS = defaults()["plugins"][PLUGIN]


def enabled(config: Any, part: str, document_path: str | None = None) -> bool:
    """Whether a part ("completions", "diagnostics") is switched on for a
    document, in the server's settings (the client's, the user's and the
    project's, merged by the server)."""
    value = config.plugin_settings(PLUGIN, document_path=document_path).get(part, _DEFAULTS[part])
    return bool(value)


def target(config: Any, document_path: str | None = None) -> tuple[str | None, tuple[str, ...]]:
    """The target settings for a document: the interpreter named by
    `python` (None when unset or empty) and the `extra_paths` folders (a
    value of the wrong type counts as unset)."""
    own = config.plugin_settings(PLUGIN, document_path=document_path)
    python = own.get("python")
    extra = own.get("extra_paths")
    if isinstance(extra, str):
        extra = [extra]
    folders = tuple(entry for entry in extra if isinstance(entry, str) and entry) if isinstance(extra, list) else ()
    return (python if isinstance(python, str) and python.strip() else None), folders
