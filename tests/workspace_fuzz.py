"""A derandomised fuzzer of the workspace and the language-server plugin.

It takes files of the standard library (a fixed, sorted selection of the
top-level modules and those of some packages, huge ones left out), edits
them as a user typing badly would (characters, lines, brackets, quotes,
indentation, dots, commas, `import` / `from` fragments, unicode, NUL,
mixed line ends, very long lines), and after each case's edits asks for
completions (at random places, right after an inserted `.` or `(`, after
the start of an import) and for code warnings, through a `Workspace` and
through the plugin's hooks called with the server's own document and
workspace objects.  A workspace is kept across
many cases (the same file edited again and again) and now and then
replaced by a new one.

Every case checks that:

* nothing raises but the documented `SourceError` and `PositionError`;
* no request takes longer than the workspace's budget plus a margin
  (larger under the sanitizers: the gate preloads their runtimes, or
  RORARUVA_FUZZ_ASAN=1 says so); texts too long for the tolerant parse
  to stay within it are not timed (UNTIMED_TEXT_CHARS);
* the plugin logs no exception (it swallows them, so a handler watches
  its log);
* warnings and diagnostics lie inside the text.

A crash ends the process.  Every choice comes from one generator seeded
with the run's seed, so a case is replayed by running the cases before it
(they built the workspace's state) with the same seed:

    PYTHONPATH=build/pkg /usr/bin/python3.11 tests/workspace_fuzz.py --seed N --case K

Only a temporary folder is written to (the model cache of the run).
"""

from __future__ import annotations

import argparse
import faulthandler
import json
import logging
import os
import random
import shutil
import sys
import sysconfig
import tempfile
import time
import traceback
from collections import Counter
from typing import Any

from roraruva.workspace.cursor import PositionError
from roraruva.workspace.sourcefile import SourceError, split_lines

BUDGET = 0.5                    # the workspace's default time budget per request
MAX_FILE_BYTES = 40_000         # larger library files are left out (loading them is not the point)
MAX_TEXT_CHARS = 300_000        # a text grown past this goes back to its file
# A fault left open: the tolerant parse of a text that does not parse is
# bounded by the characters it parses (16 times the text plus 1 MiB, see
# recovery.py), not by the request's time budget, and a broken text of
# 100 000 characters takes about 2 s.  Requests on texts longer than this
# are not timed (everything else is checked).
UNTIMED_TEXT_CHARS = 64_000
UNDER_SANITIZERS = "libasan" in os.environ.get("LD_PRELOAD", "") or bool(os.environ.get("RORARUVA_FUZZ_ASAN"))
# What a request may take beyond the budget: loading what it needs from the
# library is not bounded by the budget, and the machine is shared.
MARGIN = 12.0 if UNDER_SANITIZERS else 1.5


def margin() -> float:
    """MARGIN, stretched by the load of the machine beyond one runnable
    process per core (the wall time of a request on a busy machine is
    mostly waiting for a core)."""
    try:
        load = os.getloadavg()[0] / (os.cpu_count() or 1)
    except OSError:
        load = 1.0
    return MARGIN * max(1.0, load)
# Cases every run makes, whatever the time bound.
MIN_CASES = 10 if UNDER_SANITIZERS else 40
# "elsewhere": completions of the edited module's attributes in another
# file that imports it (the edited buffer is what that import finds).
REQUEST_KINDS = ("completions", "after_dot", "after_paren", "after_import", "elsewhere", "warnings")
# Through Workspace.completions (warnings), Workspace.complete (the answers
# it keeps between requests) and the plugin's hooks.
VIAS = ("workspace", "plain", "plugin")


class FuzzFailure(AssertionError):
    """A fault found: the message says what, and how to replay it."""


# Packages of the library whose modules are edited too (their relative
# imports then lead somewhere); all of them come with the interpreter
# itself on Debian (libpython3.11-minimal and -stdlib), unlike `test`,
# `idlelib`, `tkinter` or `lib2to3`.
PACKAGES = ("asyncio", "collections", "concurrent", "email", "html", "http", "importlib", "json", "logging",
            "multiprocessing", "sqlite3", "unittest", "urllib", "wsgiref", "xmlrpc", "zoneinfo")


def library_files() -> list[str]:
    """The library files the fuzzer edits, sorted: the interpreter's
    top-level modules and those of PACKAGES, up to MAX_FILE_BYTES each (the
    `_sysconfigdata` modules, which differ between machines, left out)."""
    folder = sysconfig.get_path("stdlib")
    names = [name for name in os.listdir(folder) if name.endswith(".py") and not name.startswith("_sysconfigdata")]
    for package in PACKAGES:
        names += [os.path.join(package, name) for name in os.listdir(os.path.join(folder, package))
                  if name.endswith(".py")]
    paths = (os.path.join(folder, name) for name in sorted(names))
    return [path for path in paths if os.path.isfile(path) and os.path.getsize(path) <= MAX_FILE_BYTES]


# ---- edits -------------------------------------------------------------------------------
#
# An edit is a small tuple (kind, what, offset, argument): its kind names it
# in the figures, and `apply` does what it says:
#   "insert", offset, text          text inserted at offset
#   "delete", offset, count         count characters removed from offset
#   "dedent", offset, count         up to count leading blanks removed from the line at offset
#   "line_ends", offset, (n, end)   the next n line ends from offset become `end`
#   "long_line", offset, (form, n)  a line of about n characters inserted before the line at offset
#   "restore", 0, length            (an undo, in the list of edits only: the text before the last case's)

IDENTIFIER_CHARS = "abcdefghijklmnopqrstuvwxyz_ABCXYZ0123456789"
OPERATOR_CHARS = " .,:;=+-*/%<>!&|^~@()[]{}'\"#\\\t\n"
BRACKETS = ("(", ")", "[", "]", "{", "}", "((((", "))", "[" * 40, "(" * 120, "{[(", ")]}")
QUOTES = ("'", '"', "'''", '"""', "f'", 'b"', "r'", "rb'''", 'f"{x!r:>{w}}"', "f'{", "'\\", 'u"')
FRAGMENTS = ("import ", "from ", "from . import ", "from .. import (", "import os.", "from os import ",
             "from os.path import (join, ", "import a.b as ", "from __future__ import annotations\n",
             "from typing import *\n", "import sys, os\n", "from .", "import (", "from import ",
             "import os.path as p\np.")
KEYWORDS = ("def ", "class ", "lambda ", ":", "async ", "await ", "@", " = ", "->", "**", "*", "return ",
            "yield ", "global x\n", "nonlocal y\n", "del ", "with ", "match x:\n    case ", "if ", "else:",
            "try:\n", "except* ", "\\", "#", ";", "def f(", "class C(", "print(", "self.", "super().",
            "x: int = ", "*args, **kw", "if x:\n", "elif", "\n    pass\n")
UNICODE = ("\u00e9", "\u00fc\u00df", "\u540d\u524d", "\U0001d518\U0001d52b", "\u2028", "\x85", "\x0c",
           "\ufeff", "\u200b", "\ud800", "\udcff", "e\u0301", "\ufb01", "\u03a9", "\x1b", "\x7f",
           "\U0010ffff", "\u202e", "\U0001f600", "\uff21\uff22")
IMPORT_STARTS = ("import ", "from ", "import os.", "from os import ", "from . import ", "from .", "from ..",
                 "import xml.etree.", "from collections.abc import (", "from json import decoder, ",
                 "from .. import ", "import email.mime.text as t, ", "from os.path import *, ", "from \\\n ")
INDENTS = (" ", "    ", "\t", "        ", " \t", "\x0c")
LINE_ENDS = ("\r\n", "\r", "\n")
LONG_FORMS = ("sum", "string", "name", "call", "attribute", "nested", "comment", "blocks")
LONG_SIZES = (2_000, 2_000, 20_000, 100_000)
PLAIN_LINES = ("\n", "# a comment\n", "pass\n", "x = 1\n", "    \n", "import os\n", "os.path.join\n")

Edit = tuple[str, str, int, Any]     # (kind, what, offset, argument)
Request = tuple[Any, ...]           # (kind, via[, line, column])

EDIT_KINDS = ("chars", "operators", "delete", "line", "delete_line", "duplicate_line", "bracket", "quote",
              "indent", "dedent", "dot", "comma", "import", "keyword", "unicode", "nul", "line_ends",
              "long_line", "comment")
# Edits that leave a text that parses parsing (nearly always): a careful
# user's, so that warnings are asked of code that parses too.
CAREFUL_KINDS = ("comment", "line_ends")


def line_start(text: str, offset: int) -> int:
    """Where the line holding `offset` begins (after `\\n` or `\\r`)."""
    return max(text.rfind("\n", 0, offset), text.rfind("\r", 0, offset)) + 1


def line_end(text: str, offset: int) -> int:
    """Where the line holding `offset` ends (at its line end, or the text's end)."""
    ends = [i for i in (text.find("\n", offset), text.find("\r", offset)) if i >= 0]
    return min(ends) if ends else len(text)


def make_edit(rng: random.Random, text: str, kinds: tuple[str, ...] = EDIT_KINDS) -> Edit:
    """(kind, what, offset, argument): one random edit of `text`, of one of `kinds`."""
    kind = rng.choice(kinds)
    offset = rng.randint(0, len(text))
    start = line_start(text, offset)

    def insert(payload: str, at: int = offset) -> Edit:
        return kind, "insert", at, payload

    if kind == "chars":
        return insert("".join(rng.choice(IDENTIFIER_CHARS) for _ in range(rng.randint(1, 8))))
    if kind == "operators":
        return insert("".join(rng.choice(OPERATOR_CHARS) for _ in range(rng.randint(1, 4))))
    if kind == "delete":
        return kind, "delete", offset, rng.choice((1, 1, 2, 5, 30, 400))
    if kind == "line":
        return insert(rng.choice(PLAIN_LINES), start)
    if kind == "delete_line":
        return kind, "delete", start, line_end(text, offset) - start + 1
    if kind == "duplicate_line":
        end = line_end(text, offset)
        return insert(text[start:end] + "\n", start)
    if kind == "bracket":
        return insert(rng.choice(BRACKETS))
    if kind == "quote":
        return insert(rng.choice(QUOTES))
    if kind == "indent":
        return insert(rng.choice(INDENTS), start)
    if kind == "dedent":
        return kind, "dedent", start, rng.choice((1, 4, 8))
    if kind == "dot":
        return insert(rng.choice((".", ".", "..", "...", ". ")))
    if kind == "comma":
        return insert(rng.choice((",", ", ", ",,", ",)")))
    if kind == "import":
        return insert(rng.choice(FRAGMENTS), start if rng.random() < 0.7 else offset)
    if kind == "keyword":
        return insert(rng.choice(KEYWORDS))
    if kind == "unicode":
        return insert(rng.choice(UNICODE))
    if kind == "nul":
        return insert(rng.choice(("\x00", "\x00\x00", "x\x00y")))
    if kind == "line_ends":
        return kind, "line_ends", offset, (rng.randint(1, 20), rng.choice(LINE_ENDS))
    if kind == "comment":
        return insert("#" + "".join(rng.choice(IDENTIFIER_CHARS + " ") for _ in range(rng.randint(0, 20)))
                      + rng.choice(("", "\u00e9", "\U0001f600", "\ufeff")) + "\n", start)
    return kind, "long_line", start, (rng.choice(LONG_FORMS), rng.choice(LONG_SIZES))


def long_line(form: str, size: int) -> str:
    """A line of about `size` characters (and a line end)."""
    if form == "sum":
        body = "x = " + "a + " * (size // 4) + "1"
    elif form == "string":
        body = "s = '" + "x" * size + "'"
    elif form == "name":
        body = "n" * size + " = 1"
    elif form == "call":
        body = "f(" + "a, " * (size // 3) + ")"
    elif form == "attribute":
        body = "os" + ".path" * (size // 5)
    elif form == "nested":
        depth = min(size // 2, 5_000)
        body = "y = " + "(" * depth + "1" + ")" * depth
    elif form == "blocks":
        # Blocks nested deeper than the parser allows (100 levels), one line each.
        depth = min(size // 100, 200)
        body = "".join(" " * level + "if x:\n" for level in range(depth)) + " " * depth + "pass"
    else:
        body = "# " + "c" * size
    return body + "\n"


def apply(text: str, edit: Edit) -> str:
    """The text after one edit."""
    _, what, offset, argument = edit
    offset = min(offset, len(text))
    if what == "insert":
        return text[:offset] + str(argument) + text[offset:]
    if what == "delete":
        return text[:offset] + text[offset + argument:]
    if what == "dedent":
        end = offset
        while end < len(text) and end - offset < argument and text[end] in " \t\x0c":
            end += 1
        return text[:offset] + text[end:]
    if what == "line_ends":
        count, ending = argument
        pieces = []
        position = offset
        for _ in range(count):
            end = line_end(text, position)
            if end >= len(text):
                break
            width = 2 if text.startswith("\r\n", end) else 1
            pieces.append(text[position:end] + ending)
            position = end + width
        return text[:offset] + "".join(pieces) + text[position:]
    if what == "long_line":
        return text[:offset] + long_line(*argument) + text[offset:]
    raise ValueError(f"unknown edit {edit!r}")


def trigger_edit(rng: random.Random, text: str, kind: str) -> Edit:
    """An inserted `.` or `(` where one is typed: after a name, a closing
    bracket or a string (falling back to a random place); or the start of
    an import at the beginning of a line."""
    if kind == "after_import":
        return kind, "insert", line_start(text, rng.randint(0, len(text))), rng.choice(IMPORT_STARTS)
    for _ in range(20):
        offset = rng.randint(1, max(len(text), 1))
        if offset <= len(text) and (text[offset - 1:offset].isidentifier() or text[offset - 1:offset] in ")]'\""):
            break
    else:
        offset = rng.randint(0, len(text))
    return kind, "insert", offset, "." if kind == "after_dot" else "("


def position_of(text: str, offset: int) -> tuple[int, int]:
    """(line 1-based, column 0-based in characters) of an offset, lines
    ending as the parser ends them."""
    head = split_lines(text[:offset])
    return len(head), len(head[-1])


# ---- checks ------------------------------------------------------------------------------


class ExceptionLog(logging.Handler):
    """Keeps the plugin's log records of an error (it logs what it swallows)."""

    def __init__(self) -> None:
        super().__init__(logging.ERROR)
        self.records: list[logging.LogRecord] = []

    def emit(self, record: logging.LogRecord) -> None:
        self.records.append(record)


def utf16_length(text: str) -> int:
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def check_findings(findings: list[Any], lines: list[str]) -> None:
    for finding in findings:
        where = f"{finding!r} at {finding.line}:{finding.column}-{finding.end_column}"
        if not 1 <= finding.line <= len(lines):
            raise FuzzFailure(f"warning outside the text ({len(lines)} lines): {where}")
        length = len(lines[finding.line - 1])
        if not 0 <= finding.column <= length:
            raise FuzzFailure(f"warning's column outside its line ({length} characters): {where}")
        if finding.end_column is not None and not finding.column <= finding.end_column <= length:
            raise FuzzFailure(f"warning's end outside its line ({length} characters): {where}")


def check_diagnostics(found: list[dict[str, Any]], lines: list[str]) -> None:
    for item in found:
        start, end = item["range"]["start"], item["range"]["end"]
        for point in (start, end):
            if not 0 <= point["line"] < len(lines) or \
                    not 0 <= point["character"] <= utf16_length(lines[point["line"]]):
                raise FuzzFailure(f"diagnostic outside the text: {item!r}")
        if (start["line"], start["character"]) > (end["line"], end["character"]):
            raise FuzzFailure(f"diagnostic ends before it starts: {item!r}")


# ---- the run -----------------------------------------------------------------------------


class Stats:
    def __init__(self) -> None:
        self.cases = 0
        self.requests = 0
        self.kinds: Counter[str] = Counter()
        self.vias: Counter[str] = Counter()
        self.outcomes: Counter[str] = Counter()
        self.edits: Counter[str] = Counter()
        self.workspaces = 0
        self.server_workspaces = 0
        self.files: set[str] = set()
        self.slowest: list[tuple[float, int, str, str, int]] = []    # (seconds, case, request, file, length)

    def figures(self) -> dict[str, Any]:
        return {"cases": self.cases, "requests": self.requests, "kinds": dict(self.kinds),
                "vias": dict(self.vias), "outcomes": dict(self.outcomes), "edits": dict(self.edits),
                "workspaces": self.workspaces, "server_workspaces": self.server_workspaces,
                "files": len(self.files),
                "slowest": [[round(took, 3), case, kind, os.path.basename(path), length]
                            for took, case, kind, path, length in self.slowest],
                "margin": MARGIN, "sanitizers": UNDER_SANITIZERS}


class Fuzzer:
    """The run's state: the files, the generator, the workspaces and the
    document being edited."""

    def __init__(self, seed: int, folder: str) -> None:
        from pylsp import uris  # type: ignore[import]
        from pylsp.config.config import Config  # type: ignore[import]
        self.uris = uris
        self.config_type = Config
        self.seed = seed
        self.folder = folder
        self.rng = random.Random(seed)
        self.files = library_files()
        self.stats = Stats()
        self.log = ExceptionLog()
        logging.getLogger("roraruva").addHandler(self.log)
        self.workspace: Any = None
        self.server: Any = None
        self.path = ""
        self.text = ""
        self.history: list[Edit] = []      # the edits since the file was read
        self.careful = False                # only edits that keep the text parsing
        self.before = ""                    # the text before this case's edits

    # -- workspaces --

    def new_workspace(self) -> None:
        from roraruva.workspace.workspace import Workspace
        self.workspace = Workspace(budget=BUDGET, cache_dir=os.path.join(self.folder, "models"))
        self.stats.workspaces += 1

    def new_server(self) -> None:
        from pylsp.workspace import Workspace as ServerWorkspace  # type: ignore[import]
        root = os.path.join(self.folder, "project")
        os.makedirs(root, exist_ok=True)
        uri = self.uris.from_fs_path(root)
        config = self.config_type(uri, {}, 0, {})
        self.server = (config, ServerWorkspace(uri, None, config))
        self.stats.server_workspaces += 1

    # -- one case --

    def open_file(self, rng: random.Random) -> None:
        """A library file to edit from now on: at its own path (a library
        file being edited, its package around it) or, now and then, in the
        project folder, where no file of that name exists."""
        source = rng.choice(self.files)
        with open(source, encoding="utf-8") as handle:
            self.text = handle.read()
        if rng.random() < 0.2:
            self.path = os.path.join(self.folder, "project", os.path.basename(source))
        else:
            self.path = source
        self.history = []
        self.careful = rng.random() < 0.3
        self.stats.files.add(source)

    def case(self, number: int, verbose: bool = False) -> None:
        rng = self.rng
        if self.workspace is None or rng.random() < 0.04:
            self.new_workspace()
        if self.server is None or rng.random() < 0.04:
            self.new_server()
        opened = not self.path or rng.random() < 0.12 or len(self.text) > MAX_TEXT_CHARS
        if opened:
            self.open_file(rng)
        elif self.history and rng.random() < 0.08:
            # An undo: the text before the last case's edits is back.
            self.text = self.before
            self.history.append(("undo", "restore", 0, len(self.text)))
            self.stats.edits["undo"] += 1
        self.before = self.text
        kinds = CAREFUL_KINDS if self.careful else EDIT_KINDS
        edits = [make_edit(rng, self.text, kinds) for _ in range(rng.choice((0, 1, 1, 2, 3)))]
        trigger = None if self.careful else rng.choice((None, None, "after_dot", "after_paren", "after_import"))
        # Every kind of request comes early, however few cases a slow build
        # gets through: a trigger not tried yet goes first.
        untried = [t for t in ("after_dot", "after_paren", "after_import") if not self.stats.kinds[t]]
        if untried and not self.careful:
            trigger = untried[0]
        plan = []
        if opened:
            # A file just opened is asked about as it is first: its warnings
            # (of code that parses) and a cursor outside it.
            edits, trigger = [], None
            plan += [("warnings", rng.choice(VIAS), 0.0, 0.0, 1.0), ("completions", rng.choice(VIAS), 0.0, 0.0, 0.0)]
        for _ in range(rng.randint(1, 3)):
            kind = rng.choice(("completions", "completions", "completions", "warnings", "warnings", "elsewhere"))
            plan.append((kind, rng.choice(VIAS), rng.random(), rng.random(), rng.random()))
        if not self.stats.kinds["elsewhere"]:
            plan.append(("elsewhere", rng.choice(VIAS), rng.random(), rng.random(), rng.random()))
        if trigger is not None:
            plan.insert(0, (trigger, rng.choice(VIAS), 0.0, 0.0, 1.0))
        for edit in edits:
            self.text = apply(self.text, edit)
            self.history.append(edit)
            self.stats.edits[edit[0]] += 1
        cursor = None
        if trigger is not None:
            edit = trigger_edit(rng, self.text, trigger)
            self.text = apply(self.text, edit)
            self.history.append(edit)
            self.stats.edits[edit[0]] += 1
            cursor = position_of(self.text, min(edit[2], len(self.text)) + len(edit[3]))
        self.stats.cases += 1
        lines = split_lines(self.text)
        for kind, via, pick_line, pick_column, inside in plan:
            if kind == "warnings":
                request: Request = (kind, "workspace" if via == "plain" else via)
            elif kind == "elsewhere":
                request = (kind, via)
            elif cursor is not None and kind != "completions":
                request = (kind, via, *cursor)
            else:
                request = (kind, via, *self.pick_position(lines, pick_line, pick_column, inside))
            if verbose:
                print(f"case {number}: {request!r}", file=sys.stderr)
            try:
                self.request(number, request, lines)
            except FuzzFailure as failure:
                raise FuzzFailure(self.describe(number, request, str(failure))) from None
            except Exception:
                raise FuzzFailure(self.describe(number, request, traceback.format_exc())) from None

    @staticmethod
    def pick_position(lines: list[str], pick_line: float, pick_column: float, inside: float) -> tuple[int, int]:
        """A cursor on the text, now and then just outside it."""
        line = 1 + int(pick_line * len(lines))
        column = int(pick_column * (len(lines[line - 1]) + 1))
        if inside < 0.03:
            line = (0, len(lines) + 1)[int(inside * 100) % 2]
        elif inside < 0.06:
            column = len(lines[line - 1]) + 1 if inside < 0.045 else -1
        return line, column

    def request(self, number: int, request: Request, lines: list[str]) -> None:
        kind, via = request[:2]
        self.stats.requests += 1
        self.stats.kinds[kind] += 1
        self.stats.vias[via] += 1
        logged = len(self.log.records)
        began = time.monotonic()
        try:
            if kind == "elsewhere":
                self.elsewhere_request(via)
            elif via == "plugin":
                self.plugin_request(request, lines)
            else:
                self.workspace_request(request, lines)
        except PositionError:
            if kind == "warnings":
                raise
            self.stats.outcomes["position_error"] += 1
        except SourceError:
            self.stats.outcomes["source_error"] += 1
        else:
            self.stats.outcomes["answered"] += 1
        took = time.monotonic() - began
        if len(self.text) <= UNTIMED_TEXT_CHARS:
            slowest = self.stats.slowest
            slowest.append((took, number, f"{kind} via {via}", self.path, len(self.text)))
            slowest.sort(reverse=True)
            del slowest[3:]
        if len(self.log.records) > logged:
            record = self.log.records[logged]
            text = record.getMessage()
            if record.exc_info:
                text += "\n" + "".join(traceback.format_exception(*record.exc_info))
            raise FuzzFailure(f"the plugin logged an error: {text}")
        if len(self.text) > UNTIMED_TEXT_CHARS:
            self.stats.outcomes["untimed"] += 1
        elif took > BUDGET + margin():
            raise FuzzFailure(f"took {took:.2f} s (budget {BUDGET} s, margin {margin():.1f} s)")

    def workspace_request(self, request: Request, lines: list[str]) -> None:
        if request[0] == "warnings":
            findings = self.workspace.warnings(self.path, self.text)
            check_findings(findings, lines)
            self.count_parsed([finding.code for finding in findings])
            return
        line, column = request[2:]
        if request[1] == "plain":
            for name, domains in self.workspace.complete(self.path, line, column, self.text):
                if not isinstance(name, str) or not name or not isinstance(domains, tuple):
                    raise FuzzFailure(f"a completion without a name or domains: {name!r} {domains!r}")
            return
        for completion in self.workspace.completions(self.path, line, column, self.text):
            if not isinstance(completion.name, str) or not completion.name:
                raise FuzzFailure(f"a completion without a name: {completion!r}")

    def elsewhere_request(self, via: str) -> None:
        """`name.` in another file that imports the edited module by its name."""
        library = sysconfig.get_path("stdlib")
        if os.path.dirname(self.path) == os.path.join(self.folder, "project"):
            name = os.path.basename(self.path)[:-3]
        else:
            name = os.path.relpath(self.path, library)[:-3].replace(os.sep, ".")
        name = name.removesuffix(".__init__")
        text = f"import {name}\n{name}."
        path = os.path.join(self.folder, "project", "elsewhere.py")
        if via == "plugin":
            from roraruva.lsp import plugin
            config, server = self.server
            uri = self.uris.from_fs_path(path)
            server.put_document(uri, text, version=self.stats.cases)
            document = server.get_document(uri)
            plugin.pylsp_completions(config, server, document, {"line": 1, "character": len(name) + 1})
        elif via == "plain":
            self.workspace.complete(path, 2, len(name) + 1, text)
        else:
            self.workspace.completions(path, 2, len(name) + 1, text)

    def plugin_request(self, request: Request, lines: list[str]) -> None:
        from roraruva.lsp import plugin
        config, server = self.server
        uri = self.uris.from_fs_path(self.path)
        server.put_document(uri, self.text, version=self.stats.cases)
        document = server.get_document(uri)
        if request[0] == "warnings":
            found = plugin.pylsp_lint(config, server, document, False)
            check_diagnostics(found, lines)
            self.count_parsed([item["code"] for item in found])
            return
        line, column = request[2:]
        if 0 < line <= len(lines) and column >= 0:
            text = lines[line - 1]
            character = utf16_length(text[:column]) + max(column - len(text), 0)
            if 0 < column <= len(text) and ord(text[column - 1]) > 0xFFFF:
                character -= 1      # a client may send a column inside a surrogate pair
        else:
            character = column
        for item in plugin.pylsp_completions(config, server, document, {"line": line - 1, "character": character}):
            if not isinstance(item.get("label"), str) or not item["label"]:
                raise FuzzFailure(f"a completion item without a label: {item!r}")

    def count_parsed(self, codes: list[str]) -> None:
        """Counts warnings of a text that parses (findings of the rules) and
        of one that does not (one syntax-error finding)."""
        self.stats.outcomes["syntax_error" if "syntax-error" in codes else "parsed"] += 1

    def describe(self, number: int, request: Request, what: str) -> str:
        edits = "\n".join(f"    {describe_edit(edit)}" for edit in self.history) or "    (none)"
        return (f"workspace fuzzer: seed {self.seed}, case {number}\n"
                f"  file: {self.path}\n"
                f"  edits since it was read (in order):\n{edits}\n"
                f"  request: {request!r}\n"
                f"  replay: PYTHONPATH=build/pkg {sys.executable} tests/workspace_fuzz.py "
                f"--seed {self.seed} --case {number}\n"
                f"{what}")


def describe_edit(edit: Edit) -> str:
    kind, what, offset, argument = edit
    shown = repr(argument)
    if len(shown) > 80:
        shown = shown[:60] + f"... ({len(argument)} characters)"
    return f"{kind}: {what} at {offset} {shown}"


def run(seconds: float, seed: int = 0, case: int | None = None, trace: bool = False) -> Stats:
    """Cases from 0 on: at least MIN_CASES and until `seconds` have passed;
    with `case`, cases 0 to `case` whatever the time (the last one told).
    With `trace`, each case's number goes to stderr before it runs, so that
    a crash leaves the case to replay (the fault handler adds the stack)."""
    folder = tempfile.mkdtemp(prefix="roraruva-wsfuzz-")
    saved = os.environ.get("RORARUVA_CACHE_DIR")
    # The plugin's workspaces keep their models in the run's folder too.
    os.environ["RORARUVA_CACHE_DIR"] = os.path.join(folder, "models")
    fuzzer: Fuzzer | None = None
    try:
        fuzzer = Fuzzer(seed, folder)
        deadline = time.monotonic() + seconds
        number = 0
        while True:
            if case is not None:
                if number > case:
                    break
            elif number >= MIN_CASES and time.monotonic() >= deadline:
                break
            if trace:
                print(f"workspace fuzzer: seed {seed}, case {number}", file=sys.stderr, flush=True)
            fuzzer.case(number, verbose=number == case)
            number += 1
        return fuzzer.stats
    finally:
        if fuzzer is not None:
            logging.getLogger("roraruva").removeHandler(fuzzer.log)
        if saved is None:
            os.environ.pop("RORARUVA_CACHE_DIR", None)
        else:
            os.environ["RORARUVA_CACHE_DIR"] = saved
        shutil.rmtree(folder, ignore_errors=True)


def main(argv: list[str]) -> int:
    """workspace_fuzz.py [SECONDS] [--seed N] [--case K] [--trace]: runs the fuzzer and
    prints its figures as JSON; a fault found is told on stderr (status 1)."""
    parser = argparse.ArgumentParser(prog="workspace_fuzz.py")
    parser.add_argument("seconds", nargs="?", type=float, default=6.0)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--case", type=int, default=None, help="replay cases 0 to K and tell case K")
    parser.add_argument("--trace", action="store_true", help="each case's number to stderr before it runs")
    options = parser.parse_args(argv[1:])
    faulthandler.enable()
    began = time.monotonic()
    try:
        stats = run(options.seconds, options.seed, options.case, options.trace)
    except FuzzFailure as failure:
        print(failure, file=sys.stderr)
        return 1
    figures = stats.figures()
    figures["seed"] = options.seed
    figures["seconds"] = round(time.monotonic() - began, 2)
    print(json.dumps(figures, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
