"""The server's hooks: each translates the server's document and position
into one call of the workspace, and the workspace's answer into protocol
items.  Whatever goes wrong inside is logged and answered with no items:
the server, and the other plugins' answers to the same request, never
suffer from this plugin."""

from __future__ import annotations

import logging
from typing import Any

from pylsp import hookimpl  # type: ignore[import]

from roraruva.codewarnings.config import ConfigError
from roraruva.workspace.cursor import PositionError

from . import diagnostics, items, positions, settings
from .sessions import Session, session_for

__all__ = ["pylsp_completions", "pylsp_lint", "pylsp_settings"]

log = logging.getLogger(__name__)


@hookimpl
def pylsp_settings(config: Any) -> dict[str, Any]:
    """The plugin's settings with their defaults (declared in schema.json)."""
    return settings.defaults()


@hookimpl
def pylsp_completions(config: Any, workspace: Any, document: Any, position: dict[str, int]) -> list[dict[str, Any]]:
    """Completion items at a position of the document's unsaved text."""
    try:
        if not settings.enabled(config, "completions", document.path):
            return []
        return _completions(workspace, document, position)
    except Exception:
        log.exception("roraruva: completions at %s %s failed", getattr(document, "uri", "?"), position)
        return []


def _completions(workspace: Any, document: Any, position: dict[str, int]) -> list[dict[str, Any]]:
    text = document.source
    line = positions.line_text(text, position["line"])
    if line is None:
        return []
    column = positions.to_characters(line, position["character"])
    session = session_for(workspace)
    with session.lock:
        try:
            found = session.workspace.completions(document.path, position["line"] + 1, column, text)
        except PositionError as error:
            log.debug("roraruva: %s: %s", document.uri, error)
            return []
    # The workspace ranks its answer (matching.rank); the editor keeps that order.
    return [items.completion_item(completion, rank) for rank, completion in enumerate(found)]


@hookimpl
def pylsp_lint(config: Any, workspace: Any, document: Any, is_saved: bool) -> list[dict[str, Any]]:
    """Diagnostics of the document's unsaved text: unused imports, unused
    local variables, undefined names (the server publishes them)."""
    try:
        if not settings.enabled(config, "diagnostics", document.path):
            return []
        return _diagnostics(workspace, document)
    except Exception:
        log.exception("roraruva: diagnostics of %s failed", getattr(document, "uri", "?"))
        return []


def _diagnostics(workspace: Any, document: Any) -> list[dict[str, Any]]:
    text = document.source
    session = session_for(workspace)
    with session.lock:
        findings = session.workspace.warnings(document.path, text)
        findings = _configured(session, document.path, findings)
    lines = positions.split_lines(text)
    return [diagnostics.diagnostic(finding, lines) for finding in findings]


def _configured(session: Session, path: str, findings: list[Any]) -> list[Any]:
    """The findings the document's configuration (the nearest
    pyproject.toml with a `[tool.roraruva]` table) reports; a configuration
    that cannot be used is logged and the findings kept.  An open document
    is checked even where the configuration excludes its path, as a file
    named on the command line is."""
    if not findings or not path:
        return findings
    try:
        settings = session.configs.for_path(path)
    except ConfigError as error:
        log.warning("roraruva: %s", error)
        return findings
    return settings.keep(findings)
