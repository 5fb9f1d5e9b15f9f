"""The completion point: what is being completed at a cursor in text being
typed.

The text seldom parses while it is typed, so everything here is read from
the text itself: a short forward scan of the code before the cursor (from
the nearest `def` or `class` line that is outside any triple-quoted string)
finds the open brackets, the strings and the comments, then a backward walk
from the cursor reads the partial name, the expression before the dot and
the call around the cursor. The work is proportional to the distance from
that line to the cursor, not to the size of the file.

Decisions worth knowing:

* `1.` is the start of a float literal: nothing to complete (`suppressed`).
  `1.0.`, `1e5.`, `1j.`, `0x1f.` and `1 .` are complete numbers followed by
  an attribute dot: their target is the number (`1.0.real` is valid code).
  A partial name that starts with a digit is a number being typed, also
  suppressed.
* A dot with no expression before it (`(.`, `...`) is suppressed.
* `call` is set only where an argument may begin: right after the call's
  `(` or after a comma at the call's own depth, with at most a partial
  name typed. After `=`, an operator, `*`, `lambda:` and the like the user
  writes a value, not a keyword argument, so `call` is None there. A `(`
  after a keyword (`if (`, `return (`) or after `def name` / `class Name`
  opens no call.
* In an f-string the replacement fields are code (`f"{os.pa|"` completes
  `os`); the literal text and the format specifier are suppressed.
* In the string that is the first item of a subscript (`d["ti|`,
  `d['|']`), a key is being written: `subscript` is the subscripted
  expression and `partial` the string's text before the cursor. Any other
  string is suppressed.
* Import statements (`import_kind`): in `import a.b|` and `from a.b|` the
  target is the dotted module prefix (`"a"`; `"."`, `".."` for relative
  imports) and `import_kind` is "module"; in `from .m import (x, y|` the
  target is the module text (`".m"`) and `import_kind` is "name". A name
  after `as` is a new name: suppressed.
"""

from __future__ import annotations

import keyword
import re
from dataclasses import dataclass
from typing import Any

from .stringends import string_end, string_line_end

__all__ = ["CallSite", "PositionError", "CompletionPoint", "find_call_site", "find_completion_point"]


class PositionError(ValueError):
    """The position is outside the text; the message says which and how far (for the user)."""


@dataclass(frozen=True)
class CompletionPoint:
    """What is being completed at one position of a text."""

    line: int  # as given: 1-based
    column: int  # as given: 0-based, in characters of the line
    offset: int  # index of the cursor in the text
    start: int  # index where the completed expression begins (start of `target`, else of `partial`)
    partial: str  # the identifier characters already typed before the cursor ("" if none)
    target: str | None  # source text of the expression whose attributes are completed; None for a plain name
    call: str | None  # source text of the callee when the cursor is at an argument position of a call
    suppressed: bool  # inside a string or a comment, or after a number's dot: nothing to complete
    import_kind: str | None = None  # "module" (a module path) or "name" (names from a module); None elsewhere
    statement: int = 0  # index where the statement around the cursor begins
    subscript: str | None = None  # in the string that opens a subscript (`d["k|`): the subscripted expression


def find_completion_point(text: str, line: int, column: int) -> CompletionPoint:
    """The completion point at (`line`, `column`) of `text`; raises
    `PositionError` when the position is outside the text."""
    line_start, line_end = _line_bounds(text, line)
    width = line_end - line_start
    if column < 0 or column > width:
        raise PositionError(
            f"column {column} is outside line {line}, which has {width} character{'s' if width != 1 else ''}"
            f" (columns go from 0 to {width})"
        )
    offset = line_start + column
    return _Analysis(text, line, column, offset).run(_sync_point(text, line_start))


@dataclass(frozen=True)
class CallSite:
    """The innermost call whose parentheses hold a cursor."""

    callee: str  # the callee's source text ("os.path.join", "C", "obj.m")
    argument: int  # 0-based index of the argument the cursor is in (commas at the call's depth)
    keyword: str | None  # the keyword of that argument when `name=` is written before the cursor
    opener: int  # index of the call's `(` in the text


_KEYWORD_ARGUMENT = re.compile(r"\s*([^\W\d]\w*)\s*=(?!=)")


def find_call_site(text: str, line: int, column: int) -> CallSite | None:
    """The innermost open call around (`line`, `column`), also in the middle
    of an argument or inside a string argument (in an f-string's field, a
    call of the field first); None outside any call and in a comment.
    Raises `PositionError` like `find_completion_point`."""
    line_start, line_end = _line_bounds(text, line)
    if column < 0 or column > line_end - line_start:
        find_completion_point(text, line, column)   # raises with the message
    offset = line_start + column
    return _Analysis(text, line, column, offset).call_site(_sync_point(text, line_start))


# ---- positions ---------------------------------------------------------------------

_CHUNK = 1 << 14
_LONE_CR = re.compile(r"\r(?!\n)")
_ANY_LINE_END = re.compile(r"\r\n|\r|\n")


def _line_bounds(text: str, line: int) -> tuple[int, int]:
    """(index where line `line` starts, index where its content ends, before
    its line ending). Lines end at `\\r\\n`, `\\r` or `\\n`, as the parser
    reads them."""
    if line < 1:
        raise PositionError(f"line {line} is outside the text: lines are counted from 1")
    if "\r" in text and _LONE_CR.search(text):
        return _line_bounds_slow(text, line)
    # Only `\n` ends lines (a `\r` before it belongs to the line ending):
    # count line ends a chunk at a time, then find the last few one by one.
    pos = 0
    remaining = line - 1
    size = len(text)
    while remaining > 0:
        chunk_end = pos + _CHUNK
        if chunk_end < size:
            found = text.count("\n", pos, chunk_end)
            if found < remaining:
                remaining -= found
                pos = chunk_end
                continue
        while remaining > 0:
            newline = text.find("\n", pos)
            if newline < 0:
                count = text.count("\n") + 1
                raise PositionError(
                    f"line {line} is outside the text, which has {count} line{'s' if count != 1 else ''}"
                )
            pos = newline + 1
            remaining -= 1
    end = text.find("\n", pos)
    if end < 0:
        end = size
    if end > pos and text[end - 1] == "\r":
        end -= 1
    return pos, end


def _line_bounds_slow(text: str, line: int) -> tuple[int, int]:
    """`_line_bounds` for a text with lone `\\r` line ends."""
    pos = 0
    count = 1
    for m in _ANY_LINE_END.finditer(text):
        if count == line:
            return pos, m.start()
        pos = m.end()
        count += 1
    if count == line:
        return pos, len(text)
    raise PositionError(f"line {line} is outside the text, which has {count} line{'s' if count != 1 else ''}")


# ---- where to start reading --------------------------------------------------------

# Lines that can only begin a statement, never go on with an expression in
# brackets: definitions and the keywords no expression holds.
_SYNC = re.compile(
    r"(?:^|(?<=\r))[ \t]*(?:(?:async[ \t]+)?def[ \t]|class[ \t]|from[ \t]+[\w.]+[ \t]+import\b"
    r"|(?:return|import|pass|raise|del|assert|global|nonlocal|with|while|try|except|finally|elif|break|continue)\b)",
    re.MULTILINE,
)
_CONFIRM_LIMIT = 1 << 19  # a text up to this size is rescanned from its start to confirm a docstring
_SYNC_TRIES = 32


def _sync_point(text: str, line_start: int) -> int:
    """A line start at or before `line_start` from which a forward scan reads
    the code correctly: the nearest line that can only begin a statement
    (`def`, `class`, `return`, `import`, ...: never inside brackets) and is
    not inside a triple-quoted string (an even number of each triple quote
    before it), else the start of the text.

    A stray triple quote (in a comment, in a one-quote string) turns the
    count over from there on, and a `def` line shown in a docstring may then
    pass; the caller confirms from the start of the text when the scan ends
    inside a triple-quoted string."""
    below = line_start + 1  # the cursor's own line may be the one
    window = 1 << 13
    double = single = 0  # triple quotes before the last candidate looked at
    last = None
    tried = 0
    while True:
        low = max(0, line_start - window)
        matches = [m.start() for m in _SYNC.finditer(text, low, below + 64) if m.start() < below]
        for start in reversed(matches):
            if last is None:
                double, single = text.count('"""', 0, start), text.count("'''", 0, start)
            else:
                double -= text.count('"""', start, last)
                single -= text.count("'''", start, last)
            last = start
            if double % 2 == 0 and single % 2 == 0:
                return start
            tried += 1
            if tried >= _SYNC_TRIES:
                return 0
        if low == 0:
            return 0
        below = low
        window *= 8


# ---- the forward scan ----------------------------------------------------------------

_TOKEN = re.compile(r"""'''|\"\"\"|['"]|\#|[(\[{]|[)\]}]|\\(?:\r\n|\r|\n)|\r\n|\r|\n|;""")
_PREFIX_LETTERS = "rRbBuUfF"


@dataclass
class _Scan:
    """What the forward scan knows at the cursor."""

    stack: list[int]  # positions of the brackets still open, innermost last
    closers: dict[int, int]  # position of a closing bracket: position of its opener
    strings: dict[int, int]  # index after a string's closing quote: index of its prefix
    comments: dict[int, int]  # index of the line end after a comment: index of its `#`
    statement: int  # where the current logical line (or `;` statement) starts
    inside: str | None = None  # "comment" or "string" when the cursor is inside one
    string_start: int = 0  # inside a string: index of its prefix
    body_start: int = 0  # inside a string: index after its opening quote
    quote: str = ""  # inside a string: its quote


def _string_start(text: str, quote_at: int, low: int) -> int:
    """Index of the prefix letters (at most two) before the quote at `quote_at`."""
    start = quote_at
    while start > low and quote_at - start < 2 and text[start - 1] in _PREFIX_LETTERS:
        start -= 1
    if start < quote_at and start > low and _is_name_char(text[start - 1]):
        return quote_at  # the letters end a name: no prefix
    return start


def _scan(text: str, start: int, end: int) -> _Scan:
    """Scan the code of text[start:end] (`start` begins a logical line)."""
    scan = _Scan([], {}, {}, {}, start)
    stack, closers, strings = scan.stack, scan.closers, scan.strings
    pos = start
    search = _TOKEN.search
    while True:
        m = search(text, pos, end)
        if m is None:
            return scan
        tok = m.group()
        first = tok[0]
        pos = m.end()
        if first in "'\"":
            closed = string_end(text, pos, end, tok)
            prefix = _string_start(text, m.start(), start)
            if closed is not None:
                strings[closed] = prefix
                pos = closed
                continue
            if len(tok) == 1:
                stop = string_line_end(text, pos, end, tok)
                if stop < end:
                    pos = stop  # a broken string ends with its line
                    continue
            scan.inside, scan.string_start, scan.body_start, scan.quote = "string", prefix, pos, tok
            return scan
        if first == "#":
            newline = _ANY_LINE_END.search(text, pos, end)
            if newline is None:
                scan.inside = "comment"
                return scan
            scan.comments[newline.start()] = m.start()
            pos = newline.start()
        elif first in "([{":
            stack.append(m.start())
        elif first in ")]}":
            if stack:
                closers[m.start()] = stack.pop()
        elif first != "\\" and not stack:
            scan.statement = pos  # a line end or `;` outside brackets


# ---- f-strings ----------------------------------------------------------------------------


def _fstring_field(text: str, body: int, end: int, quote: str) -> int | None:
    """Inside an f-string whose body starts at `body`: the index where the
    expression of the replacement field holding `end` starts, or None when
    `end` is in literal text, a format specifier, a conversion or a string nested
    in a field."""
    frames: list[list[Any]] = []  # per open field: [part "expr" | "format", bracket depth, where the expression starts]
    i = body
    while i < end:
        ch = text[i]
        if not frames or frames[-1][0] == "format":
            if ch == "{":
                if not frames and text.startswith("{{", i) and i + 1 < end:
                    i += 2
                    continue
                frames.append(["expr", 0, i + 1])
            elif ch == "}" and frames:
                frames.pop()
            elif ch == "\\":
                i += 1
            i += 1
            continue
        frame = frames[-1]
        if ch in "'\"" and ch != quote[0]:
            closed = string_end(text, i + 1, end, ch)
            if closed is None:
                return None  # inside a string within the field
            i = closed
            continue
        if ch in "([{":
            frame[1] += 1
        elif ch in ")]":
            frame[1] = max(frame[1] - 1, 0)
        elif ch == "}":
            if frame[1]:
                frame[1] -= 1
            else:
                frames.pop()
        elif frame[1] == 0 and ch == ":":
            frame[0] = "format"
        elif frame[1] == 0 and ch == "!" and not text.startswith("!=", i):
            frame[0] = "format"  # a conversion: nothing to complete either
        i += 1
    if frames and frames[-1][0] == "expr":
        start: int = frames[-1][2]
        return start
    return None


# ---- the backward walk ----------------------------------------------------------------------

_KEYWORDS = frozenset(keyword.kwlist) - {"None", "True", "False"}
_NO_CALL_BEFORE = frozenset({"def", "class"})
_DECIMAL_INT = re.compile(r"\d[\d_]*\Z")
_IMPORT = re.compile(r"[ \t\f]*import\b(?P<rest>.*)\Z", re.DOTALL)
_FROM = re.compile(r"[ \t\f]*from\b[ \t\f\\\r\n]*(?P<module>[\w.]*)(?P<rest>.*)\Z", re.DOTALL)
_FROM_NAMES = re.compile(r"[ \t\f\\\r\n]*import\b(?P<names>.*)\Z", re.DOTALL)
_ALIAS = re.compile(r"\bas\b")
_DOTTED = re.compile(r"[ \t\f]*(?P<path>[\w.]*)\Z")


def _is_name_char(ch: str) -> bool:
    if ch < "\x80":
        return ch.isalnum() or ch == "_"
    return ("a" + ch).isidentifier()


class _Analysis:
    """One completion point: scan, then walk back from the cursor."""

    def __init__(self, text: str, line: int, column: int, offset: int) -> None:
        self.text = text
        self.line = line
        self.column = column
        self.offset = offset

    def run(self, sync: int) -> CompletionPoint:
        text, offset = self.text, self.offset
        scan = _scan(text, sync, offset)
        if scan.inside == "string" and len(scan.quote) == 3 and 0 < sync and offset <= _CONFIRM_LIMIT:
            # Either the cursor is in a docstring or the scan began in one.
            scan = _scan(text, 0, offset)
        if scan.inside == "comment":
            return self._nothing(sync)
        if scan.inside == "string":
            field = None
            prefix = text[scan.string_start:scan.body_start - len(scan.quote)]
            if "f" in prefix or "F" in prefix:
                field = _fstring_field(text, scan.body_start, offset, scan.quote)
            if field is None:
                key = self._subscript_key(scan)
                return key if key is not None else self._nothing(scan.body_start)
            scan = _scan(text, field, offset)
            if scan.inside is not None:
                return self._nothing(field)
        self.scan = scan
        self.lower = scan.stack[-1] + 1 if scan.stack else scan.statement
        self.multiline = bool(scan.stack)
        return self._code()

    def call_site(self, sync: int) -> CallSite | None:
        """The innermost open call around the cursor: in an f-string's
        field, a call of the field, else the call the string is an argument
        of."""
        text, offset = self.text, self.offset
        scan = _scan(text, sync, offset)
        if scan.inside == "string" and len(scan.quote) == 3 and 0 < sync and offset <= _CONFIRM_LIMIT:
            scan = _scan(text, 0, offset)
        if scan.inside == "comment":
            return None
        if scan.inside != "string":
            return self._innermost_call(scan, offset)
        prefix = text[scan.string_start:scan.body_start - len(scan.quote)]
        if "f" in prefix or "F" in prefix:
            field = _fstring_field(text, scan.body_start, offset, scan.quote)
            if field is not None:
                inner = _scan(text, field, offset)
                if inner.inside is not None:
                    return None     # in a string inside the field
                site = self._innermost_call(inner, offset)
                if site is not None:
                    return site
        return self._innermost_call(scan, scan.string_start)

    def _innermost_call(self, scan: _Scan, end: int) -> CallSite | None:
        """The innermost call among the brackets `scan` left open, its
        argument counted up to `end` (the cursor, or the start of the string
        it is in)."""
        text = self.text
        self.scan = scan
        self.lower, self.multiline = scan.statement, False
        stack = scan.stack
        for index in range(len(stack) - 1, -1, -1):
            if text[stack[index]] != "(":
                continue
            callee = self._callee(index)
            if callee is None:
                continue
            # Commas at the call's depth: brackets opened inside the call and
            # still open end the region looked at.
            region_end = stack[index + 1] if index + 1 < len(stack) else end
            argument, argument_start = self._argument(stack[index], region_end)
            keyword = None
            written = _KEYWORD_ARGUMENT.match(text, argument_start, region_end)
            if written is not None:
                keyword = written.group(1)
            return CallSite(callee, argument, keyword, stack[index])
        return None

    def _argument(self, opener: int, end: int) -> tuple[int, int]:
        """(index of the argument that holds `end`, where it starts): commas
        between the call's `(` and `end`, skipping closed brackets, strings
        and comments."""
        text, scan = self.text, self.scan
        closers, strings, comments = scan.closers, scan.strings, scan.comments
        count = 0
        start = None
        pos = end - 1
        while pos > opener:
            ch = text[pos]
            if ch in "'\"" and pos + 1 in strings:
                pos = strings[pos + 1] - 1
                continue
            if pos in comments:
                pos = comments[pos] - 1
                continue
            if ch in ")]}" and pos in closers:
                pos = closers[pos] - 1
                continue
            if ch == ",":
                count += 1
                if start is None:
                    start = pos + 1
            pos -= 1
        return count, opener + 1 if start is None else start

    def _point(self, start: int, partial: str, target: str | None, call: str | None, suppressed: bool,
               import_kind: str | None = None, subscript: str | None = None) -> CompletionPoint:
        scan = getattr(self, "scan", None)
        statement = scan.statement if scan is not None else start
        return CompletionPoint(self.line, self.column, self.offset, start, partial, target, call, suppressed,
                               import_kind, statement, subscript)

    def _subscript_key(self, scan: _Scan) -> CompletionPoint | None:
        """The point in a string that is the first thing inside a
        subscript's `[` after an expression (`d["ti|`, `d['|']`): a key
        being written; None for any other string."""
        text, offset = self.text, self.offset
        prefix = text[scan.string_start:scan.body_start - len(scan.quote)]
        typed = text[scan.body_start:offset]
        if not scan.stack or text[scan.stack[-1]] != "[" or prefix.strip("rRuU") \
                or "\\" in typed or "\n" in typed or "\r" in typed:
            return None
        if text[scan.stack[-1] + 1:scan.string_start].strip(" \t"):
            return None     # not the subscript's first item
        self.scan = scan
        self.lower, self.multiline = scan.statement, bool(scan.stack)
        subscripted = self._callee(len(scan.stack) - 1)
        if subscripted is None:
            return None     # a list display, not a subscript
        return self._point(scan.body_start, typed, None, None, False, subscript=subscripted)

    def _nothing(self, low: int) -> CompletionPoint:
        """A point with nothing to complete (the word typed is kept)."""
        partial = self._partial(low)
        return self._point(self.offset - len(partial), partial, None, None, True)

    def _partial(self, low: int) -> str:
        """The name characters before the cursor; "" when they begin with a
        digit (a number, not a name)."""
        text = self.text
        pos = self.offset
        while pos > low and _is_name_char(text[pos - 1]):
            pos -= 1
        return "" if text[pos:pos + 1].isdigit() else text[pos:self.offset]

    def _skip_space(self, pos: int) -> int:
        """Back over blanks (and, inside brackets, line ends and backslash
        continuations) from `pos`, not below the region's start."""
        text, lower, multiline = self.text, self.lower, self.multiline
        while pos > lower:
            ch = text[pos - 1]
            if ch in " \t\f":
                pos -= 1
            elif ch in "\r\n":
                back = pos - 1
                if ch == "\n" and back > lower and text[back - 1] == "\r":
                    back -= 1
                if multiline:
                    pos = self.scan.comments.get(back, back)
                elif back > lower and text[back - 1] == "\\":
                    pos = back - 1
                else:
                    break
            else:
                break
        return pos

    def _code(self) -> CompletionPoint:
        text, offset, lower = self.text, self.offset, self.lower
        partial = self._partial(lower)
        begin = offset - len(partial)
        if not partial and offset > lower and _is_name_char(text[offset - 1]):
            return self._point(offset, "", None, None, True)  # a number being typed (`12`, `1e`, `0x`)
        imports = self._import(partial)
        if imports is not None:
            return imports
        before = self._skip_space(begin)
        if before > lower and text[before - 1] == ".":
            dot = before - 1
            word_end = dot
            word_start = word_end
            while word_start > lower and (_is_name_char(text[word_start - 1]) or text[word_start - 1] == "."):
                word_start -= 1
            word = text[word_start:word_end]
            if _DECIMAL_INT.match(word):
                return self._point(offset, "", None, None, True)  # `1.`, `1.e`: a float being typed
            start = self._primary_start(dot)
            if start is None:
                return self._point(begin, partial, None, None, True)  # a dot after no expression
            return self._point(start, partial, text[start:dot].strip(), None, False)
        return self._point(begin, partial, None, self._call(before), False)

    def _primary_start(self, end: int) -> int | None:
        """Where the primary expression (atom and trailers) that ends at
        `end` begins; None when no expression ends there."""
        text, lower = self.text, self.lower
        closers, strings = self.scan.closers, self.scan.strings
        start = None
        pos = end
        while True:
            p = self._skip_space(pos)
            if p <= lower:
                return start
            ch = text[p - 1]
            if ch in ")]}":
                opener = closers.get(p - 1)
                if opener is None or opener < lower:
                    return start
                start = opener
                if ch == "}":
                    kind = "atom"
                else:
                    kind = "bracket"
            elif ch in "'\"":
                string = strings.get(p)
                if string is None or string < lower:
                    return start
                start = string
                kind = "string"
            elif _is_name_char(ch):
                w = p
                while w > lower and _is_name_char(text[w - 1]):
                    w -= 1
                word = text[w:p]
                if word[0].isdigit() or (w > lower and text[w - 1] == "." and w - 1 > lower
                                         and text[w - 2].isdigit()):
                    # A number: take all of it (`1.0`, `1e5`, `0x1f`).
                    while w > lower and (_is_name_char(text[w - 1]) or text[w - 1] == "."):
                        w -= 1
                    return w
                if word in _KEYWORDS:
                    return start
                start = w
                kind = "atom"
            else:
                return start
            q = self._skip_space(start)
            if kind == "bracket":
                # A call or a subscript when a primary ends just before it.
                if q > lower and self._ends_primary(q):
                    pos = start
                    continue
                return start
            if kind == "string":
                if q > lower and text[q - 1] in "'\"" and strings.get(q) is not None:
                    pos = start  # implicit concatenation
                    continue
                return start
            if q > lower and text[q - 1] == "." and not (q - 1 > lower and text[q - 2] == "."):
                pos = q - 1
                continue
            return start

    def _ends_primary(self, pos: int) -> bool:
        """True when a primary expression ends at `pos` (a name that is not a
        keyword, a closing bracket, a string)."""
        text, lower = self.text, self.lower
        ch = text[pos - 1]
        if ch in ")]}":
            return True
        if ch in "'\"":
            return self.scan.strings.get(pos) is not None
        if not _is_name_char(ch):
            return False
        w = pos
        while w > lower and _is_name_char(text[w - 1]):
            w -= 1
        word = text[w:pos]
        return not word[0].isdigit() and word not in _KEYWORDS

    def _call(self, before: int) -> str | None:
        """The callee's text when `before` (the cursor, back over the partial
        name and blanks) is where an argument of the innermost call begins."""
        text = self.text
        stack = self.scan.stack
        if not stack or text[stack[-1]] != "(":
            return None
        opener = stack[-1]
        if not (before == opener + 1 or (before > opener + 1 and text[before - 1] == ",")):
            return None
        return self._callee(len(stack) - 1)

    def _callee(self, index: int) -> str | None:
        """The callee's text of the `(` at `scan.stack[index]`; None when
        that parenthesis opens no call."""
        text = self.text
        stack = self.scan.stack
        opener = stack[index]
        saved = self.lower, self.multiline
        self.lower = stack[index - 1] + 1 if index > 0 else self.scan.statement
        self.multiline = index > 0
        try:
            q = self._skip_space(opener)
            if q <= self.lower or not self._ends_primary(q):
                return None
            start = self._primary_start(opener)
            if start is None:
                return None
            k = self._skip_space(start)
            w = k
            while w > self.lower and _is_name_char(text[w - 1]):
                w -= 1
            if text[w:k] in _NO_CALL_BEFORE:
                return None  # the parameters of a def, the bases of a class
            return text[start:opener].strip()
        finally:
            self.lower, self.multiline = saved

    def _import(self, partial: str) -> CompletionPoint | None:
        """The point inside an import statement, or None elsewhere."""
        text, offset = self.text, self.offset
        statement = text[self.scan.statement:offset]
        m = _IMPORT.match(statement)
        if m is not None:
            item = m.group("rest").rsplit(",", 1)[-1]
            if _ALIAS.search(item):
                return self._point(offset - len(partial), partial, None, None, True)
            path = _DOTTED.match(item)
            if path is None or not m.group("rest")[:1].isspace():
                return self._point(offset - len(partial), partial, None, None, True)
            return self._module_path(path.group("path"), partial)
        m = _FROM.match(statement)
        if m is None:
            return None
        module, rest = m.group("module"), m.group("rest")
        if not rest:
            return self._module_path(module, partial)
        names = _FROM_NAMES.match(rest)
        if names is None:
            return self._point(offset - len(partial), partial, None, None, True)  # the keyword `import` comes next
        item = names.group("names").rsplit(",", 1)[-1]
        if _ALIAS.search(item) or item.strip(" \t\f\\\r\n(") != partial:
            return self._point(offset - len(partial), partial, None, None, True)
        return self._point(self.scan.statement + m.start("module"), partial, module, None, False, "name")

    def _module_path(self, path: str, partial: str) -> CompletionPoint:
        """`path` (dots and names, ending with `partial`) is a module path being typed."""
        offset = self.offset
        prefix = path[:len(path) - len(partial)] if partial else path
        if not path.endswith(partial) or (prefix and not prefix.endswith(".")):
            return self._point(offset - len(partial), partial, None, None, True)
        start = offset - len(path)
        if not prefix:
            return self._point(start, partial, None, None, False, "module")
        target = prefix if prefix.strip(".") == "" else prefix[:-1]
        return self._point(start, partial, target, None, False, "module")
