"""The server's hooks: each translates the server's document and position
into one call of the workspace, and the workspace's answer into protocol
items.  Whatever goes wrong inside is logged and answered with no items:
the server, and the other plugins' answers to the same request, never
suffer from this plugin."""

from __future__ import annotations

import logging
import threading
from typing import Any

from roraruva.codewarnings.config import ConfigError
from roraruva.workspace.cursor import PositionError
from roraruva.workspace.prewarm import COMMON_MODULES, prewarm

from . import diagnostics, items, positions, settings, signature
from .hooks import hookimpl, hookimpl_first
from .sessions import Session, session_for

__all__ = ["pylsp_completions", "pylsp_initialize", "pylsp_lint", "pylsp_settings", "pylsp_signature_help"]

log = logging.getLogger(__name__)


@hookimpl
def pylsp_settings(config: Any) -> dict[str, Any]:
    """The plugin's settings with their defaults (declared in schema.json)."""
    return settings.defaults()


@hookimpl
def pylsp_initialize(config: Any, workspace: Any) -> None:
    """Starts loading the modules a first request needs into the session's
    workspace, in the background: the first completion then finds them
    loaded and their names resolved."""
    try:
        start_prewarm(config, workspace)
    except Exception:
        log.exception("roraruva: preparing the common modules failed")


def start_prewarm(config: Any, workspace: Any, modules: tuple[str, ...] = COMMON_MODULES) -> threading.Thread:
    """The background thread that loads `modules` into the session's
    workspace of the default target (the one a document at the root gets,
    `Session.default_workspace`) and resolves their names, each module's
    loading and its resolution one hold of the session's lock, taken only
    while no request comes (`Session.background`): a request waits for one
    such step at most.  It stops when both completions and signature help
    are switched off."""
    session = session_for(workspace)

    def wanted() -> bool:
        return settings.enabled(config, "completions") or settings.enabled(config, "signatures")

    def run() -> None:
        try:
            with session.lock:
                target = session.default_workspace(config)     # made now if no request made it yet
            report = prewarm(target, modules, lock=session.background, keep_going=wanted)
            log.debug("roraruva: %d modules prepared in %.2f s", len(report.loaded), report.seconds)
        except Exception:
            log.exception("roraruva: preparing the common modules failed")

    thread = threading.Thread(target=run, name="roraruva-prewarm", daemon=True)
    thread.start()
    return thread


@hookimpl
def pylsp_completions(config: Any, workspace: Any, document: Any, position: dict[str, int]) -> list[dict[str, Any]]:
    """Completion items at a position of the document's unsaved text."""
    try:
        if not settings.enabled(config, "completions", document.path):
            return []
        return _completions(config, workspace, document, position)
    except Exception:
        log.exception("roraruva: completions at %s %s failed", getattr(document, "uri", "?"), position)
        return []


def _at_position(config: Any, workspace: Any, document: Any, position: dict[str, int], ask: str) -> Any:
    """The workspace's `completions` or `signatures` (`ask`) at a protocol
    position of the document's unsaved text; None for a position outside it."""
    text = document.source
    line = positions.line_text(text, position["line"])
    if line is None:
        return None
    column = positions.to_characters(line, position["character"])
    session = session_for(workspace)
    with session.serving():
        try:
            engine = session.workspace_for(config, document.path)
            return getattr(engine, ask)(document.path, position["line"] + 1, column, text)
        except PositionError as error:
            log.debug("roraruva: %s: %s", document.uri, error)
            return None


def _completions(config: Any, workspace: Any, document: Any, position: dict[str, int]) -> list[dict[str, Any]]:
    found = _at_position(config, workspace, document, position, "completions")
    if found is None:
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
        return _diagnostics(config, workspace, document)
    except Exception:
        log.exception("roraruva: diagnostics of %s failed", getattr(document, "uri", "?"))
        return []


def _diagnostics(config: Any, workspace: Any, document: Any) -> list[dict[str, Any]]:
    text = document.source
    session = session_for(workspace)
    with session.serving():
        findings = session.workspace_for(config, document.path).warnings(document.path, text)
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


# The server takes the first answer to signature help: this plugin's goes
# first, and when it has none (switched off, no call, a callee not known)
# the server's own plugin, if enabled, answers.
@hookimpl_first
def pylsp_signature_help(config: Any, workspace: Any, document: Any,
                         position: dict[str, int]) -> dict[str, Any] | None:
    """The signatures of the call around a position of the document's
    unsaved text, with the active parameter."""
    try:
        if not settings.enabled(config, "signatures", document.path):
            return None
        return _signature_help(config, workspace, document, position)
    except Exception:
        log.exception("roraruva: signature help at %s %s failed", getattr(document, "uri", "?"), position)
        return None


def _signature_help(config: Any, workspace: Any, document: Any, position: dict[str, int]) -> dict[str, Any] | None:
    found = _at_position(config, workspace, document, position, "signatures")
    if found is None:
        return None
    return signature.signature_help(found, label_offsets=_label_offsets(config))


def _label_offsets(config: Any) -> bool:
    """Whether the client reads a parameter's label as offsets in the
    signature's label."""
    capabilities = getattr(config, "capabilities", None) or {}
    information = capabilities.get("textDocument", {}).get("signatureHelp", {}).get("signatureInformation", {})
    return bool(information.get("parameterInformation", {}).get("labelOffsetSupport"))
