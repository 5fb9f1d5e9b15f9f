"""Tolerant parsing of text being typed: a tree of everything that parses.

A file open in an editor seldom parses: `os.` at the end of a line, a call
not yet closed, a half-written `def`, a string or bracket that swallows the
rest of the file. `parse_tolerant` answers the tree of everything else. It
repairs only the broken places and never adds or removes a line, so every
node keeps the line numbers of the input text (columns may move on a
repaired line only).

How the work stays bounded:

* A text that parses is parsed once, by `parse_strict`.
* Otherwise the walk goes through the text statement by statement, at the
  level where the error sits. The parser names the first error of what it
  is given and stops there: the statements before the one holding it parse
  in one piece, that statement is repaired alone, and the walk goes on
  after it with a trial window of a few hundred lines (doubled while the
  windows parse). The whole walk reads the text about once, plus a window
  per error, however many errors there are.
* A long single-clause block (`class`, `def`, `if`, `for`, `while`,
  `with`) is taken apart: its header is parsed over a stand-in body and its
  body statement by statement, so an error in a long class costs a parse of
  one method, not of the class.
* A broken statement gets a few repair rounds, each one parse of that
  statement alone: first a targeted fix (close the brackets or the string,
  add the missing `:`, give an empty block a `pass`, make a `try` with no
  handler yet `if 1`, drop a misindented line), then the whole logical line becomes `pass` (a block header keeps a
  header, and a `def` or `class` its name, so that its body still parses in
  its scope), then the statement with its body, then the enclosing block,
  and at last the whole piece becomes one `pass`.
* The whole repair has a budget of parse calls and of characters parsed;
  once it is spent, every piece still broken is blanked whole.
"""

from __future__ import annotations

import ast
import bisect
import re
import warnings
from collections.abc import Iterator
from dataclasses import dataclass
from typing import Any, cast

from . import collector
from .stringends import string_end

__all__ = ["SyntaxIssue", "ParseResult", "parse_tolerant", "parse_strict"]


@dataclass(frozen=True)
class SyntaxIssue:
    """One error found in the text and neutralised."""

    line: int  # 1-based
    column: int  # 0-based
    message: str  # the parser's message


@dataclass(frozen=True)
class ParseResult:
    """A best-effort tree and the errors that were repaired to get it."""

    tree: ast.Module  # line numbers are those of the input text
    issues: tuple[SyntaxIssue, ...]  # in the order found

    @property
    def complete(self) -> bool:
        """True when the text parsed as it is."""
        return not self.issues


def parse_strict(text: str, filename: str = "<unknown>") -> ast.Module:
    """`ast.parse`, quietly and with the cyclic garbage collector paused
    (see `collector`: the nodes hold no cycles until the parser returns).
    The warnings the parser gives about the code it reads (an invalid
    escape sequence, `is` with a literal) are the user's business, not
    ours: they are not shown. Raises what `ast.parse` raises.
    """
    with warnings.catch_warnings(), collector.paused():
        warnings.simplefilter("ignore")
        return ast.parse(text, filename)


def parse_tolerant(text: str, filename: str = "<unknown>") -> ParseResult:
    """Parse `text`, repairing what does not parse; never raises for any text."""
    try:
        return ParseResult(parse_strict(text, filename), ())
    except SyntaxError as exc:
        first = _failure_from_syntax_error(exc, 0)
    except (ValueError, MemoryError, RecursionError, OverflowError, SystemError) as exc:
        first = _Failure(None, 0, _describe(exc))
    return _Repair(text, filename).run(first)


# ---- budgets -----------------------------------------------------------------

_MAX_PARSES = 10000  # parse calls spent on one repair
_CHAR_FACTOR = 16  # characters parsed on one repair, as a multiple of the text
_CHAR_SLACK = 1 << 20  # ... plus this many, so that small texts never run short
_ROUNDS = 8  # repair rounds on one statement before it becomes one `pass` (at least) ...
_MAX_ROUNDS = 64  # ... or two per line of the statement, up to this many: each unfinished line takes one or two
_MAX_DEPTH = 200  # nested solves (blocks within blocks, pieces within pieces)
_SPLIT_BODY = 24  # a block with a body of this many lines is repaired per statement
_WINDOW = 256  # lines of a trial parse after an error (doubled after each success)
_LOGICAL_SPAN = 64  # a logical line longer than this is taken as one line when neutralised


# ---- lexical scan ----------------------------------------------------------------

# The tokens that decide where logical lines start: string openers (a prefix
# never changes where a string ends), comments, brackets, line continuations
# and newlines.
_TOKEN = re.compile(r"""'''|\"\"\"|['"]|\#|[(\[{]|[)\]}]|\\(?:\r\n|\r|\n)|\r\n|\r|\n""")
_SPLIT_LINES = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+\Z")
_INDENT = re.compile(r"[ \t\f]*")
_EOL = re.compile(r"(?:\r\n|\r|\n)\Z")
_CLAUSE = re.compile(r"(?:else|elif|except|finally)\b")
_HEADER = re.compile(
    r"(?:async[ \t]+)?def[ \t]+(?P<def>[^\W\d]\w*)|class[ \t]+(?P<cls>[^\W\d]\w*)"
    r"|(?:if|elif|else|for|async|while|with|try|except|finally|match|case)\b"
)
_STATEMENT_ONLY = re.compile(
    r"[ \t\f]*(?:def|class|import|return|while|try|except|finally|raise|pass|break|continue"
    r"|global|nonlocal|del|assert|elif|with)\b"
)
_AT_END = re.compile(r"'.' was never closed|unterminated triple-quoted|unexpected EOF")
_NEVER_CLOSED = re.compile(r"'([(\[{])' was never closed")
_EMPTY_BLOCK = re.compile(r"expected an indented block after .* on line (\d+)")
_SURROGATE = re.compile("[\ud800-\udfff]")
_CLOSER = {"(": ")", "[": "]", "{": "}"}


def _split_lines(text: str) -> list[str]:
    """The lines of `text` with their endings, split where the parser splits
    them (`\\r\\n`, `\\r`, `\\n`; not at the other characters
    `str.splitlines` knows)."""
    return _SPLIT_LINES.findall(text)


def _indent(line: str) -> str:
    match = _INDENT.match(line)     # matches every line (at least "")
    return match.group() if match else ""


def _eol(line: str) -> str:
    m = _EOL.search(line)
    return m.group() if m else ""


def _significant(line: str) -> bool:
    """True for a line that holds code (not blank, not only a comment)."""
    rest = line[len(_indent(line)):]
    return bool(rest) and rest[0] not in "#\r\n"


def _width(indent: str) -> int:
    return len(indent.expandtabs(8))


def _code_end(line: str) -> int:
    """Index where the code of one line ends: before a comment that is not
    inside a string, and before the line ending."""
    end = len(line) - len(_eol(line))
    pos = 0
    while True:
        m = _TOKEN.search(line, pos, end)
        if m is None:
            break
        tok = m.group()
        if tok == "#":
            end = m.start()
            break
        if tok[0] in "'\"":
            closed = string_end(line, m.end(), end, tok)
            if closed is None:
                break
            pos = closed
        else:
            pos = m.end()
    while end > 0 and line[end - 1] in " \t\f":
        end -= 1
    return end


def _goes_on(line: str) -> bool:
    """True for a line whose statement goes on to the next line (its code
    ends with an opening bracket, a comma or a backslash), or that holds
    no code."""
    code = line[:_code_end(line)]
    return not code or code[-1] in "([{,\\"


def _is_decorator(line: str) -> bool:
    return line[len(_indent(line)):].startswith("@")


def _unclosed_brackets(line: str, start: int, end: int) -> list[str]:
    """The brackets opened in `line[start:end]` and not closed there, outside
    strings and comments, innermost last."""
    stack: list[str] = []
    pos = start
    while True:
        m = _TOKEN.search(line, pos, end)
        if m is None:
            return stack
        tok = m.group()
        if tok[0] in "'\"":
            closed = string_end(line, m.end(), end, tok)
            if closed is None:
                return stack
            pos = closed
            continue
        if tok == "#":
            return stack
        if tok in "([{":
            stack.append(tok)
        elif tok in ")]}" and stack:
            stack.pop()
        pos = m.end()


def _describe(exc: BaseException) -> str:
    if isinstance(exc, (MemoryError, RecursionError)):
        return "nesting too deep for the parser"
    if isinstance(exc, UnicodeError):
        return "text holds a character that cannot be encoded (a lone surrogate)"
    text = str(exc)
    return text if text else type(exc).__name__


@dataclass
class _Scan:
    """What a lexical scan of a range found so far."""

    starts: list[int]  # line indexes that begin a logical line
    clean: bool = False  # the range ends outside brackets and strings (once the scan is done)
    swallower: int | None = None  # line of an open bracket that swallows statements
    open_lines: tuple[int, ...] = ()  # lines of the brackets still open at the end (once done)


@dataclass(frozen=True)
class _Failure:
    """A parse that failed: where (0-based line index of the whole text, or
    None when the parser gave no place) and why."""

    line: int | None
    column: int
    message: str


_LINE_NUMBER = re.compile(r"(?<=line )\d+")


def _failure_from_syntax_error(exc: SyntaxError, shift: int) -> _Failure:
    """The failure for `exc` raised by a parse whose first line was line
    `shift + 1` of the text (line numbers in the message are moved too)."""
    line = exc.lineno - 1 + shift if exc.lineno else None
    column = max((exc.offset or 1) - 1, 0)
    message = exc.msg or "invalid syntax"
    if shift:
        message = _LINE_NUMBER.sub(lambda m: str(int(m.group()) + shift), message)
    return _Failure(line, column, message)


# ---- the repair ---------------------------------------------------------------------

_COMPOUND: tuple[type[ast.stmt], ...] = (
    ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.If, ast.For, ast.AsyncFor,
    ast.While, ast.With, ast.AsyncWith,
)


class _Repair:
    """One tolerant parse of one text. `lines` is repaired in place; every
    parse covers a range of whole lines and is placed at its true line
    numbers."""

    def __init__(self, text: str, filename: str) -> None:
        self.text = text
        self.filename = filename
        self.lines: list[str] = []
        self.issues: list[SyntaxIssue] = []
        self.issue_lines: set[int] = set()
        self.tried: set[tuple[int, str]] = set()  # (line, message) given their targeted fix
        self.levels: dict[int, int] = {}  # line: the next widening level
        self.parses = 0
        self.chars = 0
        self.char_budget = _CHAR_FACTOR * len(text) + _CHAR_SLACK

    # -- driver --

    def run(self, first: _Failure | None) -> ParseResult:
        self.lines = lines = _split_lines(self.text)
        # Characters the parser refuses anywhere (it then names no place):
        # NUL becomes a space and a lone surrogate U+FFFD, so that the rest
        # of the line still parses.
        for bad, replacement, message in (
            (re.compile("\0"), " ", "source code string cannot contain null bytes"),
            (_SURROGATE, "\ufffd", _describe(UnicodeError())),
        ):
            for i, line in enumerate(lines):
                m = bad.search(line)
                if m:
                    self._note(_Failure(i, m.start(), message))
                    lines[i] = bad.sub(replacement, line)
                    first = None
        start = next((i for i, line in enumerate(lines) if _significant(line)), None)
        if start is not None and _indent(lines[start]):
            # The text begins indented (a snippet): it is read as a block body.
            self._note(_Failure(start, len(_indent(lines[start])), "unexpected indent"))
            first = None
        body = self._solve(0, len(lines), first)
        if first is not None and not self.issues:
            # The pieces parsed one by one, though not as a whole (blocks
            # nested deeper than the parser's limit): the error stands.
            self._note(_Failure(first.line if first.line is not None else 0, first.column, first.message))
        return ParseResult(ast.Module(body=body, type_ignores=[]), tuple(self.issues))

    def _note(self, failure: _Failure) -> None:
        if failure.line is None or failure.line in self.issue_lines:
            return
        self.issue_lines.add(failure.line)
        self.issues.append(SyntaxIssue(failure.line + 1, failure.column, failure.message))

    def _spent(self) -> bool:
        return self.parses >= _MAX_PARSES or self.chars >= self.char_budget

    # -- parsing a range --

    def _parse(self, lo: int, hi: int, tail: str = "") -> list[ast.stmt] | _Failure:
        """Parse lines [lo, hi) (plus `tail`, a synthetic line at `hi`) as a
        statement list. Lines that begin indented (a block's body, or a
        snippet) are parsed under an `if 1:` placed on line `lo - 1`."""
        self.parses += 1
        lines = self.lines
        body_text = "".join(lines[lo:hi]) + tail
        first = next((i for i in range(lo, hi) if _significant(lines[i])), None)
        nested = bool(_indent(lines[first] if first is not None else tail))
        pad = lo - 1 if nested else lo
        head = "if 1:\n" if nested else ""
        count = hi - lo + (1 if tail else 0)
        # Blank lines in front place the piece at its true line numbers and
        # cost the tokenizer very little; far down a big text, a small piece
        # is parsed alone and its nodes moved instead (and so is an indented
        # first line, whose `if 1:` has no line before it to sit on).
        if 0 <= pad <= 64 * count + 256:
            source, shift = "\n" * pad + head, 0
        else:
            source, shift = head, pad
        try:
            tree = parse_strict(source + body_text, self.filename)
        except SyntaxError as exc:
            failure = _failure_from_syntax_error(exc, shift)
            if failure.line is not None:
                failure = _Failure(min(max(failure.line, lo), max(hi - 1, lo)), failure.column, failure.message)
            # A failed parse stops at its error, unless the tokenizer only
            # found it at the end (a bracket or string left open).
            if failure.line is None or _AT_END.match(failure.message):
                self.chars += len(body_text)
            else:
                self.chars += sum(map(len, self.lines[lo:failure.line + 1]))
            return failure
        except (ValueError, MemoryError, RecursionError, OverflowError, SystemError) as exc:
            self.chars += len(body_text)
            return _Failure(None, 0, _describe(exc))
        self.chars += len(body_text)
        # Under `if 1:`, lines indented less than the body's first line (a
        # stray dedent) parse as statements after it.
        body = cast(ast.If, tree.body[0]).body + tree.body[1:] if nested else tree.body
        if shift:
            for node in body:
                ast.increment_lineno(node, shift)
        return body

    # -- solving a range --

    def _solve(self, lo: int, hi: int, failure: _Failure | None = None, depth: int = 0) -> list[ast.stmt]:
        """The statements of lines [lo, hi), repaired until they parse.

        A failed parse names the first error: the statements before the one
        holding it parse in one piece, that statement is repaired alone, and
        the walk goes on after it. A failed parse stops at its error, so the
        walk costs about one parse of the text however many errors it holds."""
        out: list[ast.stmt] = []
        rounds = 0
        lines = self.lines
        window = _WINDOW
        while lo < hi and any(_significant(lines[i]) for i in range(lo, hi)):
            if failure is None:
                # Parse a window of the range first: a failed parse still
                # costs copying all the text it is given, and after an error
                # the next one is likely near.
                cut = self._cut(lo, hi, window)
                result = self._parse(lo, cut)
                if isinstance(result, list):
                    out += result
                    lo, window = cut, window * 2
                    continue
                failure = result
                window = _WINDOW
                if cut < hi and (failure.line is None or failure.line >= cut - 1 or _AT_END.match(failure.message)):
                    # The cut may be what broke it (a bracket or a string
                    # spanning it): the whole range decides.
                    result = self._parse(lo, hi)
                    if isinstance(result, list):
                        out += result
                        break
                    failure = result
            if failure.line is not None:
                failure = _Failure(min(max(failure.line, lo), hi - 1), failure.column, failure.message)
            if self._spent() or depth > _MAX_DEPTH:
                out += self._give_up(lo, hi, failure)
                break
            scan = _Scan([lo])
            if failure.line is None:
                # No place given: halve the range by statements.
                starts = [lo, *self._statements(lo, hi, scan)]
                if len(starts) > 1:
                    mid = starts[min(max(bisect.bisect_left(starts, (lo + hi) // 2), 1), len(starts) - 1)]
                    out += self._solve(lo, mid, None, depth + 1)
                    lo, failure, rounds = mid, None, 0
                    continue
            else:
                guess = self._guess_start(lo, failure.line)
                if guess > lo:
                    # Parse the statements before a likely start of the broken
                    # one: if they parse, that start is right and the scan
                    # begins there instead of at `lo`.
                    result = self._parse(lo, guess)
                    if isinstance(result, list):
                        out += result
                        lo, scan = guess, _Scan([guess])
                begin, end = self._statement_around(lo, hi, failure.line, scan)
                if begin > lo or end < hi:
                    if begin > lo:
                        out += self._solve(lo, begin, None, depth + 1)
                    out += self._solve(begin, end, None, depth + 1)
                    lo, failure, rounds = end, None, 0
                    continue
            # [lo, hi) is one statement, and `scan` has seen all of it.
            if scan.clean and hi - lo >= _SPLIT_BODY:
                split = self._split_body(lo, hi, scan.starts, depth)
                if split is not None:
                    out += split
                    break
            if rounds >= max(_ROUNDS, min(_MAX_ROUNDS, 2 * (hi - lo))):
                out += self._give_up(lo, hi, failure)
                break
            if (_NEVER_CLOSED.match(failure.message) or failure.message == "too many nested parentheses") \
                    and len(scan.open_lines) > 1:
                # Brackets left open on several lines: close them all at once
                # (the parser would name them one by one, innermost first).
                if self._close_lines(scan.open_lines):
                    rounds += 1
                    failure = None
                    continue
            if not (scan.swallower is not None and self._close_lines((scan.swallower,))):
                if not self._repair(lo, hi, failure):
                    out += self._give_up(lo, hi, failure)
                    break
            rounds += 1
            failure = None
        return out

    def _cut(self, lo: int, hi: int, window: int) -> int:
        """A line about `window` lines after `lo` that very likely begins a
        statement of the range, to end a trial parse at; `hi` when the range
        is short or no such line is near."""
        if hi - lo <= 2 * window:
            return hi
        lines = self.lines
        first = next((i for i in range(lo, hi) if _significant(lines[i])), lo)
        level = _indent(lines[first])
        for i in range(lo + window, min(hi, lo + 2 * window)):
            line = lines[i]
            if not _significant(line) or _indent(line) != level:
                continue
            rest = line[len(level):]
            if rest[0] in ")]}'\"@" or _CLAUSE.match(rest):
                continue
            prev = lines[self._code_before(lo, i)]
            if _goes_on(prev) or _is_decorator(prev):
                continue
            return i
        return hi

    def _guess_start(self, lo: int, line: int) -> int:
        """The nearest line at or before `line` that very likely begins a
        statement of the range (`lo` when none is near): at the range's
        indentation or less, no clause, no closing bracket or string, not
        after a decorator or a line that goes on."""
        lines = self.lines
        first = next((i for i in range(lo, line + 1) if _significant(lines[i])), lo)
        width = _width(_indent(lines[first]))
        for i in range(line, max(first, line - 2048), -1):
            text = lines[i]
            if not _significant(text):
                continue
            indent = _indent(text)
            if _width(indent) > width:
                continue
            rest = text[len(indent):]
            if rest[0] in ")]}'\"@" or _CLAUSE.match(rest):
                continue
            before = self._code_before(lo, i)
            if _goes_on(lines[before]):
                continue
            while before >= lo and _is_decorator(lines[before]):
                i = before  # the decorators belong to the statement
                before = self._code_before(lo, before)
            return i
        return lo

    def _code_before(self, lo: int, i: int) -> int:
        """The nearest line before `i` that holds code, not before `lo`
        (`lo` itself when none does, `lo - 1` when `i` is `lo`)."""
        lines = self.lines
        before = i - 1
        while before > lo and not _significant(lines[before]):
            before -= 1
        return before

    def _statement_around(self, lo: int, hi: int, line: int, scan: _Scan) -> tuple[int, int]:
        """The statement of [lo, hi) that holds `line`: (its first line, the
        line after it). The scan stops at the statement after it."""
        begin = lo
        for start in self._statements(lo, hi, scan):
            if start > line:
                return begin, start
            begin = start
        return begin, hi

    def _split_body(self, lo: int, hi: int, logical: list[int], depth: int) -> list[ast.stmt] | None:
        """Solve one long single-clause block (`def`, `class`, `if`, `for`,
        `while`, `with`) as its header and its body statements apart; None
        when the range is not such a block."""
        logical = [i for i in logical if _significant(self.lines[i])]
        j = 0
        while j < len(logical) and self.lines[logical[j]].lstrip().startswith("@"):
            j += 1
        if j + 1 >= len(logical):
            return None
        header, body_start = logical[j], logical[j + 1]
        header_indent, body_indent = _indent(self.lines[header]), _indent(self.lines[body_start])
        if len(body_indent) <= len(header_indent) or not body_indent.startswith(header_indent):
            return None
        head_last = self.lines[body_start - 1]
        if not head_last[:_code_end(head_last)].endswith(":"):
            return None
        if re.match(r"match\b", self.lines[header][len(header_indent):]):
            return None  # `case` clauses are no statements of their own
        if any(_width(_indent(self.lines[i])) <= _width(header_indent) for i in logical[j + 2:]):
            return None  # another clause (else, except, ...) or a stray dedent
        body = self._solve(body_start, hi, None, depth + 1)
        head = self._solve_header(lo, body_start, body_indent + "pass\n")
        if not (head and isinstance(head[-1], _COMPOUND)):
            return head + body  # the header is lost: its body still counts
        if body:
            node: Any = head[-1]      # one of _COMPOUND: each has a body
            node.body = body
            node.end_lineno = body[-1].end_lineno
            node.end_col_offset = body[-1].end_col_offset
        return head

    def _solve_header(self, lo: int, hi: int, tail: str) -> list[ast.stmt]:
        """The decorators and header of a block, parsed over a synthetic body
        line (`tail`, placed at line `hi`)."""
        for _ in range(_ROUNDS):
            if self._spent():
                break
            result = self._parse(lo, hi, tail)
            if isinstance(result, list):
                return result
            if result.line is not None and result.line >= hi:
                result = _Failure(hi - 1, result.column, result.message)
            if not self._repair(lo, hi, result):
                break
        return []

    def _give_up(self, lo: int, hi: int, failure: _Failure) -> list[ast.stmt]:
        """Blank the whole range but its first line, which becomes `pass`."""
        self._note(failure if failure.line is not None else _Failure(lo, 0, failure.message))
        first = next((i for i in range(lo, hi) if _significant(self.lines[i])), lo)
        indent = _indent(self.lines[first])
        for i in range(lo, hi):
            self.lines[i] = _eol(self.lines[i])
        self.lines[first] = indent + "pass" + self.lines[first]
        return [ast.Pass(lineno=first + 1, col_offset=len(indent), end_lineno=first + 1,
                         end_col_offset=len(indent) + 4)]

    # -- structure of a range --

    def _logical(self, lo: int, hi: int, scan: _Scan) -> Iterator[int]:
        """Yield the lines of [lo, hi) after `lo` that begin a logical line:
        outside brackets and strings and not continued by a backslash (`lo`
        is assumed to begin one). Each is also appended to `scan.starts`;
        once the range is done, `scan.clean` and `scan.open_lines` are set.

        The scan goes line by line and only as far as its caller reads, so a
        walk over the text scans each line about once."""
        lines = self.lines
        openers: list[int] = []  # line of each open bracket
        string: str | None = None  # the quote of a string that goes on to the next line
        continued = False  # the previous line ended with a backslash
        search = _TOKEN.search
        for i in range(lo, hi):
            line = lines[i]
            if i > lo and string is None and not continued:
                if not openers:
                    scan.starts.append(i)
                    yield i
                elif scan.swallower is None and _STATEMENT_ONLY.match(line):
                    # No expression goes on with a statement keyword: the
                    # outermost open bracket was never closed.
                    scan.swallower = openers[0]
            continued = False
            pos = 0
            if string is not None:
                closed = string_end(line, 0, len(line), string)
                if closed is None:
                    if len(string) == 1 and not line.endswith(("\\\n", "\\\r\n", "\\\r")):
                        string = None  # a broken single-quoted string ends with its line
                    continue
                pos = closed
                string = None
            while True:
                m = search(line, pos)
                if m is None:
                    break
                tok = m.group()
                first = tok[0]
                if first in "'\"":
                    closed = string_end(line, m.end(), len(line), tok)
                    if closed is not None:
                        pos = closed
                        continue
                    if len(tok) == 3 or line.endswith(("\\\n", "\\\r\n", "\\\r")):
                        string = tok
                    break
                if first == "#":
                    break
                if first in "([{":
                    openers.append(i)
                elif first in ")]}":
                    if openers:
                        openers.pop()
                elif first == "\\":
                    continued = True
                    break
                else:
                    break  # the line's end
                pos = m.end()
        scan.clean = not openers and string is None
        scan.open_lines = tuple(sorted(set(openers)))

    def _logical_starts(self, lo: int, hi: int) -> list[int]:
        scan = _Scan([lo])
        for _ in self._logical(lo, hi, scan):
            pass
        return scan.starts

    def _statements(self, lo: int, hi: int, scan: _Scan) -> Iterator[int]:
        """Yield the lines of [lo, hi) after `lo` that begin a statement at the
        range's own indentation (or less: a stray dedent begins one too). A
        decorated definition and the clauses of a compound statement (`else`,
        `except`, ...) count as one statement."""
        lines = self.lines
        first = next((i for i in range(lo, hi) if _significant(lines[i])), lo)
        width = _width(_indent(lines[first]))
        after_decorator = lines[first].lstrip().startswith("@")
        for i in self._logical(lo, hi, scan):
            if i <= first or not _significant(lines[i]):
                continue
            line = lines[i]
            indent = _indent(line)
            if _width(indent) > width:
                continue  # a body, or a continuation
            rest = line[len(indent):]
            merged = after_decorator or _CLAUSE.match(rest)
            after_decorator = rest.startswith("@")
            if not merged:
                yield i

    # -- repairs --

    def _repair(self, lo: int, hi: int, failure: _Failure) -> bool:
        """Change the lines of [lo, hi) to get past `failure`; False when
        nothing is left to try short of blanking the range. Each error line
        climbs a ladder: the targeted fix first, then ever wider blanking."""
        if failure.line is None:
            return self._repair_unlocated(lo, hi)
        self._note(failure)
        index = failure.line
        if (index, failure.message) not in self.tried:
            self.tried.add((index, failure.message))
            if self._targeted(index, failure, lo, hi):
                return True
        level = self.levels.get(index, 1)
        self.levels[index] = level + 1
        return self._widen(index, level, lo, hi)

    def _close_lines(self, indexes: tuple[int, ...]) -> bool:
        """Close the brackets that each of these lines leaves open (once per
        line); True if any line changed."""
        changed = False
        for index in indexes:
            if (index, "close") in self.tried:
                continue
            self.tried.add((index, "close"))
            line = self.lines[index]
            code_end = _code_end(line)
            unclosed = _unclosed_brackets(line, 0, code_end)
            if not unclosed:
                continue
            self._note(_Failure(index, len(_indent(line)), f"'{unclosed[0]}' was never closed"))
            closers = "".join(_CLOSER[b] for b in reversed(unclosed))
            content = line[:len(line) - len(_eol(line))]
            changed = self._set(index, line[:code_end] + closers + content[code_end:]) or changed
        return changed

    def _set(self, index: int, code: str) -> bool:
        """Replace the code of line `index`, keeping its ending; True if it changed."""
        new = code + _eol(self.lines[index])
        if new == self.lines[index]:
            return False
        self.lines[index] = new
        return True

    def _repair_unlocated(self, lo: int, hi: int) -> bool:
        """An error with no place (nesting too deep): the longest line is the
        likely culprit."""
        index = max(range(lo, hi), key=lambda i: len(self.lines[i]))
        if len(self.lines[index]) < 200 or self.levels.get(index):
            return False
        self.levels[index] = 2
        self._note(_Failure(index, 0, "nesting too deep for the parser"))
        return self._neutralise(index, index + 1, hi)

    def _targeted(self, index: int, failure: _Failure, lo: int, hi: int) -> bool:
        """The small fix that the error's message calls for, if there is one."""
        lines = self.lines
        line = lines[index]
        content = line[:len(line) - len(_eol(line))]
        code = line[:_code_end(line)]
        comment = content[len(code):]
        message = failure.message
        if _NEVER_CLOSED.match(message):
            # Close what the line opened; a block header also gets its colon.
            start = min(failure.column, len(code))
            closers = "".join(_CLOSER[b] for b in reversed(_unclosed_brackets(line, start, len(code))))
            if not closers:
                return False
            fixed = code + closers
            indent = _indent(line)
            if (_HEADER.match(fixed[len(indent):]) and not fixed.endswith(":")
                    and self._opens_block(index, _width(indent), hi)):
                fixed += ":"
            return self._set(index, fixed + comment)
        if message.startswith(("unterminated string literal", "unterminated triple-quoted")):
            quote_at = failure.column
            while quote_at < len(line) and line[quote_at] not in "'\"":
                quote_at += 1
            if quote_at >= len(content):
                return False
            quote = line[quote_at] * (3 if message.startswith("unterminated triple") else 1)
            return self._set(index, content + (" " if content.endswith("\\") else "") + quote)
        if message == "expected ':'":
            return self._set(index, code + ":" + comment)
        m = _EMPTY_BLOCK.match(message)
        if m:
            # The header's colon ends the last code line before the error.
            header = max(int(m.group(1)) - 1, lo)
            for i in range(index - 1 if index > header else index, header - 1, -1):
                header_code = lines[i][:_code_end(lines[i])]
                if header_code.endswith(":"):
                    rest = lines[i][len(header_code):len(lines[i]) - len(_eol(lines[i]))]
                    return self._set(i, header_code + " pass" + rest)
            return False
        if message == "expected 'except' or 'finally' block":
            # A `try` being typed, no handler yet: its body stays, as the
            # body of `if 1:` (the names it binds are still bound there).
            # The error names the line after the body, or (when the range
            # ends with the body) a line of the body: the `try` is the
            # nearest line above at its depth or, from the body, the header.
            width = _width(_indent(line))
            for i in range(index - 1, lo - 1, -1):
                above = lines[i]
                if not _significant(above) or _width(_indent(above)) > width:
                    continue
                indent = _indent(above)
                if re.match(r"try\s*:", above[len(indent):]):
                    return self._set(i, indent + "if 1" + above[len(indent) + 3:len(above) - len(_eol(above))])
                if _width(indent) < width:
                    return False
            return False
        if message == "unexpected indent":
            # The lines after it at the same depth are unexpected as well.
            return self._blank_block(index, index + 1, hi, keep_first=False, siblings=True)
        if (message in ("unindent does not match any outer indentation level", "too many levels of indentation")
                or message.startswith("inconsistent use of tabs")):
            return self._blank_block(index, index + 1, hi, keep_first=False, siblings=False)
        return False

    def _opens_block(self, index: int, width: int, hi: int) -> bool:
        """True when the next code line after `index` is indented deeper than `width`."""
        for i in range(index + 1, hi):
            if _significant(self.lines[i]):
                return _width(_indent(self.lines[i])) > width
        return False

    def _widen(self, index: int, level: int, lo: int, hi: int) -> bool:
        """Neutralise more and more around `index`: its logical line (level
        1), that statement with its body (2), then each enclosing block."""
        logical = self._logical_starts(lo, hi)
        k = bisect.bisect_right(logical, index) - 1
        start, end = logical[k], (logical[k + 1] if k + 1 < len(logical) else hi)
        if index - start > _LOGICAL_SPAN or end - start > _LOGICAL_SPAN:
            start, end = index, index + 1  # a bracket swallowed the rest: the line alone
        if level <= 1 and self._neutralise(start, end, hi):
            return True
        chain = [(start, end)]
        while (header := self._enclosing_header(chain[-1][0], lo, logical)) is not None:
            j = logical.index(header)
            chain.append((header, logical[j + 1] if j + 1 < len(logical) else hi))
        for block_start, block_end in chain[max(level - 2, 0):]:
            if self._blank_block(block_start, block_end, hi, keep_first=True, siblings=False):
                return True
        return False

    def _enclosing_header(self, index: int, lo: int, logical: list[int]) -> int | None:
        """The nearest logical line before `index` that is less indented."""
        width = _width(_indent(self.lines[index]))
        k = bisect.bisect_left(logical, index) - 1
        while k >= 0 and logical[k] >= lo:
            line = self.lines[logical[k]]
            if _significant(line) and _width(_indent(line)) < width:
                return logical[k]
            k -= 1
        return None

    def _neutralise(self, start: int, end: int, hi: int) -> bool:
        """The logical line [start, end) becomes one statement that parses: a
        block header stays a header (`def name():`, `class Name:`, `if 1:`)
        so that its body keeps parsing in its scope; anything else `pass`."""
        lines = self.lines
        indent = _indent(lines[start])
        replacement = "pass"
        if self._opens_block(end - 1, _width(indent), hi):
            m = _HEADER.match(lines[start], len(indent))
            if m and m.group("def"):
                replacement = f"def {m.group('def')}():"
            elif m and m.group("cls"):
                replacement = f"class {m.group('cls')}:"
            else:
                replacement = "if 1:"
        changed = self._set(start, indent + replacement)
        for i in range(start + 1, end):
            changed = self._set(i, "") or changed
        return changed

    def _blank_block(self, start: int, end: int, hi: int, keep_first: bool, siblings: bool) -> bool:
        """Blank the logical line [start, end) and the lines after it that are
        indented deeper (with `siblings`, as deep or deeper), with the blank
        and comment lines among them. With `keep_first`, line `start` becomes
        `pass` at its indentation instead of blank."""
        lines = self.lines
        indent = _indent(lines[start])
        width = _width(indent)
        changed = self._set(start, indent + "pass" if keep_first else "")
        for i in range(start + 1, end):
            changed = self._set(i, "") or changed
        limit = width if siblings else width + 1
        i = end
        while i < hi:
            line = lines[i]
            if _significant(line) and _width(_indent(line)) < limit:
                break
            changed = self._set(i, "") or changed
            i += 1
        return changed
