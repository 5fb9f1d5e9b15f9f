"""Parsing a module's text for the registry: the tolerant parser (which
parses strictly first) gives the tree of what parses and one issue per
repaired place (a file being typed, a broken library file)."""

from __future__ import annotations

import ast


def parse(text: str, path: str) -> tuple[ast.Module, list[str]]:
    """(tree, issues): the module's tree, or the best-effort tree of what
    parses, with one line per problem met; never raises for bad input."""
    from .recovery import parse_tolerant
    try:
        result = parse_tolerant(text, path)
    except (RecursionError, MemoryError, ValueError, SyntaxError) as error:
        return ast.Module(body=[], type_ignores=[]), [f"{path}: cannot be parsed: {error}"]
    issues = [f"{path}:{issue.line}: {issue.message}" for issue in result.issues]
    return result.tree, issues
