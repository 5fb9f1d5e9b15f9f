"""Parsing a module's text for the registry: strict first, tolerant when the
text does not parse (a file being typed, a broken library file)."""

from __future__ import annotations

import ast

from . import sourcefile


def parse(text: str, path: str) -> tuple[ast.Module, list[str]]:
    """(tree, issues): the module's tree, or the best-effort tree of what
    parses, with one line per problem met; never raises for bad input."""
    try:
        return sourcefile.parse_source(text, path), []
    except sourcefile.SourceError as error:
        first = str(error)
    try:
        from .recovery import parse_tolerant
    except ImportError:
        return ast.Module(body=[], type_ignores=[]), [first]
    try:
        result = parse_tolerant(text, path)
    except (RecursionError, MemoryError, ValueError, SyntaxError) as error:
        return ast.Module(body=[], type_ignores=[]), [first, f"{path}: {error}"]
    issues = [first] + [str(issue) for issue in getattr(result, "issues", ())]
    return result.tree, issues
