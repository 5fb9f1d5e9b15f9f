"""The scan: Python source in, findings out.

    scanner = NameScanner()
    scanner.scan_text(text, path)        # [Finding, ...] sorted by line and column
    scanner.scan_file(path)              # the same for a file; one finding when it cannot be read
    scan_paths(["src", "tool.py"])       # every file, folders searched for *.py

A file's text is parsed, encoded by the workspace encoder in its names-only
mode, and `CSingleScopeNameFinder.Find` runs over a record of each scope;
`rules` decides from the finder's sets and the model's sites.  One scanner
keeps one finder (and its is-defined support with its kind filters) for
every scope of every file it scans; the finder's sets are emptied after
each scope is read.
"""

from __future__ import annotations

import ast
import os
import re
import warnings
from collections.abc import Iterable, Iterator
from typing import Any

from roraruva import scopeinfo
from roraruva.completionsbuilder import CSingleScopeNameFinder

from ..workspace import collector, encoder, recovery, sourcefile
from ..workspace.model import ModuleModel
from . import namespace, noqa, rules, typestrings, walk
from .messages import Finding, InvalidSyntax, UndefinedName, UnreadableFile

_IMPORT, _FROM_IMPORT, _IMPORT_AS = ord("i"), ord("F"), ord("a")
# The per-kind sets the encoder's names-only entries can fill.
_KINDS = tuple(ord(kind) for kind in "iFaAGN")
_TYPE_COMMENT = re.compile(r"#[ \t]*type:")
_WORD = re.compile(r"\w+")


class NameScanner:
    """Scans files for unused imports, unused variables and undefined names.

    `finder` is a `CSingleScopeNameFinder` to use for every scope (a
    workspace hands in one made by its `BuilderFactory`, so it shares the
    workspace's is-defined support); by default the scanner makes an engine
    and a finder of its own.  Not for use from two threads at once.
    `# noqa` comments silence findings unless `suppress` is set false.
    """

    suppress = True

    def __init__(self, finder: CSingleScopeNameFinder | None = None) -> None:
        if finder is None:
            from roraruva import symbolinfo
            from roraruva.inferenceengine import CInferenceEngine

            from ..workspace.builders import BuilderFactory
            finder = BuilderFactory(CInferenceEngine(symbolinfo.CLocationCache())).name_finder()
        self.finder = finder
        engine = finder._fEngine
        assert engine is not None, "a name finder keeps its engine until it is destroyed"
        self.locations = engine._fLocCache
        self.context = engine.NewContext()

    # ---- files and texts ------------------------------------------------------------

    def scan_file(self, path: str) -> list[Finding]:
        """The findings of one file; a file that cannot be read or decoded
        gives one finding that says why."""
        try:
            text = sourcefile.read_source(path)
        except sourcefile.SourceError as error:
            return [UnreadableFile.finding(path, error.line or 1, 0, None, error.message)]
        return self.scan_text(text, path)

    def scan_text(self, text: str, path: str) -> list[Finding]:
        """The findings of one file's text (an unsaved buffer, say), sorted
        by line and column.  A text that does not parse (one being typed) is
        read from its tolerant parse: the parser's error is one finding, and
        the findings of the rest of the text come as well (see `_repaired`).
        `# noqa` comments apply to all of them (see `suppress`)."""
        issues: tuple[recovery.SyntaxIssue, ...] = ()
        syntax: Finding | None = None
        with collector.paused():
            try:
                tree = _parse(text, path)
            except SyntaxError as error:
                syntax = _syntax_finding(path, error, text)
                parsed = recovery.parse_tolerant(text, path)
                if not parsed.issues:
                    return self._unsilenced([syntax], text)
                tree, issues = parsed.tree, parsed.issues
            model = encoder.encode(tree, path, text, names_only=True)
            typestrings.add_type_strings(tree, model, text)
            namespace.note_namespace_writes(tree, model, text)
            del tree
            found = rules.find(model, self.scope_names(model, path),
                               is_package_init=os.path.basename(path) == "__init__.py")
        if syntax is None:
            return self._unsilenced(_findings(found, path, text), text)
        findings = _findings(_repaired(found, issues, text, model), path, text)
        findings.append(syntax)
        findings.sort(key=Finding.sort_key)
        return self._unsilenced(findings, text)

    def _unsilenced(self, findings: list[Finding], text: str) -> list[Finding]:
        return noqa.apply(findings, text) if self.suppress else findings

    # ---- the finder ------------------------------------------------------------------

    def scope_names(self, model: ModuleModel, path: str) -> dict[str, rules.ScopeNames]:
        """`Find` over a record of each scope of the model: per scope name,
        the names it defines, uses, imports and takes from `__future__`."""
        finder = self.finder
        loc = self.locations.GetLocation(path)
        context = self.context
        make_key, make_info = scopeinfo.CScopeInfoKey, scopeinfo.CScopeInfo
        defined, used, future = finder.fDefinedNames, finder.fNamesUsed, finder.fFromFutureNames
        per_kind = finder._fNamesForKind
        # A finder's sets exist from when it is made until it is destroyed.
        assert defined is not None and used is not None and per_kind is not None
        kinds_of = finder.GetNamesForKinds
        find = finder.Find
        result = {}
        try:
            for name, scope in model.scopes.items():
                info = make_info(make_key(loc, name, ""), loc=loc, for_scope=name, type_equivs=scope.compound(),
                                 inst_type_equivs=None)
                find(info, False, context)
                imported = kinds_of(_IMPORT, _FROM_IMPORT)
                aliased = per_kind[_IMPORT_AS]
                result[name] = rules.ScopeNames(set(defined), set(used), set(imported) if imported else None,
                                                set(aliased) if aliased else None, set(future) if future else None)
                _empty(finder, per_kind)
        except BaseException:
            _empty(finder, per_kind)
            raise
        return result


def _empty(finder: CSingleScopeNameFinder, per_kind: list[set[str] | None]) -> None:
    """Empties the finder's sets in place, for the next scope."""
    defined, used, future = finder.fDefinedNames, finder.fNamesUsed, finder.fFromFutureNames
    assert defined is not None and used is not None
    defined.clear()
    used.clear()
    if future:
        future.clear()
    for kind in _KINDS:
        names = per_kind[kind]
        if names:
            names.clear()


def _parse(text: str, path: str) -> ast.Module:
    """The tree; SyntaxError (with a line) for anything the parser refuses.

    A text with type comments is parsed again with them, so that their
    names count; a type comment where the parser takes none (it then
    refuses the text) leaves the first tree."""
    try:
        with warnings.catch_warnings():
            # An invalid escape sequence and the like are the parser's
            # warnings about the user's code, not findings of this scan.
            warnings.simplefilter("ignore")
            tree = ast.parse(text, path)
            if "type:" in text and _TYPE_COMMENT.search(text):
                try:
                    tree = ast.parse(text, path, type_comments=True)
                except SyntaxError:
                    pass
            return tree
    except SyntaxError:
        raise
    except ValueError as error:           # NUL characters
        raise SyntaxError(str(error), (path, 1, 1, None)) from None
    except (RecursionError, MemoryError):
        raise SyntaxError("nested too deeply for the parser", (path, 1, 1, None)) from None


def _repaired(found: list[rules.Found], issues: tuple[recovery.SyntaxIssue, ...], text: str,
              model: ModuleModel) -> list[rules.Found]:
    """The findings of a repaired text that are not artefacts of the repair
    or of the line being typed: none on a repaired line; none about a name
    written on one, or begun at its end (`return wee` for `weekno`): its
    binding or its read may be what is missing; no undefined name inside a
    function or class whose header is a repaired line (its parameters may
    be what is missing)."""
    lines = sourcefile.split_lines(text)
    repaired = {issue.line for issue in issues}
    written: set[str] = set()
    begun: list[str] = []
    for line in repaired:
        if 0 < line <= len(lines):
            words = _WORD.findall(lines[line - 1])
            written.update(words)
            if words and lines[line - 1].rstrip().endswith(words[-1]):
                begun.append(words[-1])
    headed = [span for scope in model.scopes.values() for span in scope.spans if span[0] in repaired]
    kept = []
    for item in found:
        message, line, _, _, _, name = item
        if line in repaired or name in written or any(name.startswith(word) for word in begun):
            continue
        if message is UndefinedName and any(first <= line <= last for first, _, last, _ in headed):
            continue
        kept.append(item)
    return kept


def _syntax_finding(path: str, error: SyntaxError, text: str) -> Finding:
    """The finding of a parser error, placed inside the text: the parser
    may count the offset from the start of a token spanning several lines
    (a backslash after a triple-quoted string), past the end of the line
    it names."""
    lines = sourcefile.split_lines(text)
    line = min(max(error.lineno or 1, 1), len(lines))
    column = min(max((error.offset or 1) - 1, 0), len(lines[line - 1]))
    return InvalidSyntax.finding(path, line, column, None, error.msg or "invalid syntax")


def _findings(found: list[rules.Found], path: str, text: str) -> list[Finding]:
    """Findings from the rules' tuples, columns turned from UTF-8 bytes (as
    the parser counts) into characters."""
    if not found:
        return []
    lines = None if text.isascii() else sourcefile.split_lines(text)
    findings = []
    for message, line, column, length, subject, name in found:
        if lines is not None and column and line <= len(lines):
            column = len(lines[line - 1].encode("utf-8", "surrogatepass")[:column].decode("utf-8", "replace"))
        end = column + length if length is not None else None
        findings.append(message.finding(path, line, column, end, subject, name))
    findings.sort(key=Finding.sort_key)
    return findings


# ---- files and folders ------------------------------------------------------------------

def python_files(paths: Iterable[str]) -> Iterator[str]:
    """The files to scan: each path that is no folder as it is (a missing
    one too: scanning it says so), and the `*.py` files under each folder,
    in sorted order, less the default exclusions and what `.gitignore`
    files ignore (see `walk`; no configuration is read)."""
    return walk.python_files(paths)


def scan_paths(paths: Iterable[str], scanner: NameScanner | None = None) -> Iterator[Finding]:
    """The findings of every file of `paths` (see `python_files`), file by
    file, each file's sorted by line and column."""
    scanner = scanner or NameScanner()
    for path in python_files(paths):
        yield from scanner.scan_file(path)
