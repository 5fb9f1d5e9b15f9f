"""What may be typed at a completion point besides attribute names: whether
names in scope fit there, and which keywords.

Read from the text like the completion point itself (the text seldom parses
while it is typed): the tokens of the current statement before the partial
name say whether the cursor is where a statement begins, where an operand is
expected, right after a complete operand, or where a new name is being
written (after `def`, `class`, `as`, `for`, in a parameter list, after
`lambda`); the lines above say which blocks enclose the statement (a
function, an `async def`, a loop, a `match`) and which clause came just
before it at the same indentation (so that `else`, `elif`, `except` and
`finally` are offered only where they can follow).

Pure: text in, `Context` out.
"""

from __future__ import annotations

import enum
import io
import keyword
import tokenize
from dataclasses import dataclass

__all__ = ["Context", "Names", "completion_context", "import_keywords"]


class Names(enum.Enum):
    """Which names in scope may be offered."""

    ALL = "all"                # an expression: every name visible at the cursor
    NONE = "none"              # a new name is being written, or only operators can follow
    MODULE = "module"          # after `global`: the module's names
    ENCLOSING = "enclosing"    # after `nonlocal`: the names of the enclosing functions


@dataclass(frozen=True)
class Context:
    names: Names
    keywords: tuple[str, ...]


# Keywords that begin an operand (valid wherever an expression may begin).
_OPERAND = ("False", "None", "True", "lambda", "not")
# Statement keywords valid anywhere a statement may begin.
_STATEMENT = ("assert", "async", "class", "def", "del", "for", "from", "global", "if", "import", "match",
              "pass", "raise", "try", "while", "with")
# After a complete operand, within any expression.
_FOLLOWING = ("and", "if", "in", "is", "not", "or")
_COMPOUND = frozenset({"if", "elif", "else", "for", "while", "try", "except", "finally", "with", "def",
                       "class", "async", "match", "case"})
_OPENERS = {"(": ")", "[": "]", "{": "}"}
# How far up the enclosing blocks are looked for.
_MAX_LINES_UP = 4000
# A statement longer than this (a generated table) is not tokenized: names fit.
_MAX_STATEMENT = 1 << 16


def completion_context(text: str, statement: int, begin: int) -> Context:
    """The context of a plain name being typed at `begin` (the cursor, back
    over the partial name), in the statement that starts at `statement`."""
    blocks = _Blocks(text, statement)
    if begin - statement > _MAX_STATEMENT:
        return _operand(blocks)
    tokens = _tokens(text[statement:begin])
    spaced = begin > statement and text[begin - 1] in " \t\f\\\r\n"
    return _classify(tokens, blocks, spaced)


def import_keywords(statement_text: str) -> tuple[str, ...]:
    """The keyword that can come next in an import statement typed so far
    (`from m |` -> import, `import a |`, `from m import x |` -> as)."""
    tokens = [t for _, t in _tokens(statement_text)]
    if not tokens:
        return ()
    if tokens[0] == "from" and "import" not in tokens:
        module = tokens[1:]
        if module and _dotted(module):
            return ("import",)
        return ()
    if tokens[0] in ("import", "from") and "import" in tokens:
        after = tokens[tokens.index("import") + 1:]
        item = _last_item(after)
        if item and _dotted(item) and "as" not in item and item != ["*"]:
            return ("as",) if tokens[0] == "import" or "." not in item else ()
    return ()


def _dotted(tokens: list[str]) -> bool:
    """A dotted module name (`a.b`, `..a`, `.`), tokens only."""
    expect_name = True
    for tok in tokens:
        if tok == "." or tok == "...":
            expect_name = True
            continue
        if not tok.isidentifier() or keyword.iskeyword(tok):
            return False
        if not expect_name:
            return False
        expect_name = False
    return not expect_name or all(t in (".", "...") for t in tokens)


def _last_item(tokens: list[str]) -> list[str]:
    """The tokens after the last comma, brackets left out."""
    item: list[str] = []
    for tok in tokens:
        if tok == ",":
            item = []
        elif tok not in ("(", ")"):
            item.append(tok)
    return item


def _tokens(code: str) -> list[tuple[int, str]]:
    """The significant tokens of `code` (type, string), as far as they can be
    read: an unterminated bracket or string ends the list, not the reading."""
    found: list[tuple[int, str]] = []
    skip = {tokenize.NL, tokenize.NEWLINE, tokenize.COMMENT, tokenize.INDENT, tokenize.DEDENT,
            tokenize.ENDMARKER}
    try:
        for tok in tokenize.generate_tokens(io.StringIO(code.lstrip(" \t\f")).readline):
            if tok.type not in skip:
                found.append((tok.type, tok.string))
    except (tokenize.TokenError, IndentationError, SyntaxError):
        pass
    return found


def _classify(tokens: list[tuple[int, str]], blocks: _Blocks, spaced: bool) -> Context:
    if not tokens or _after_header_colon(tokens):
        return _statement_start(blocks)
    words = [t for _, t in tokens]
    if words[0] in ("import", "from"):
        return Context(Names.NONE, ())      # what an import may name is the completion point's job
    frame = _innermost(tokens)
    if frame.new_name:
        return Context(Names.NONE, ())
    kind, last = tokens[-1]
    ends_operand = kind in (tokenize.NUMBER, tokenize.STRING) or last in (")", "]", "}") or (
        kind == tokenize.NAME and (not keyword.iskeyword(last) or last in ("True", "False", "None")))
    if ends_operand:
        if len(words) == 1 and last in ("match", "case", "print", "type"):
            return _operand(blocks)         # a soft keyword's subject comes next
        return _after_operand(tokens, frame, blocks) if spaced else _operand(blocks)
    if last in ("def", "class", "as", "for"):
        return Context(Names.NONE, ())
    if last == "async":
        return Context(Names.NONE, ("def", "for", "with") if blocks.in_async else ("def",))
    if words[0] in ("global", "nonlocal") and last in (words[0], ","):
        return Context(Names.MODULE if words[0] == "global" else Names.ENCLOSING, ())
    return _operand(blocks)


def _after_header_colon(tokens: list[tuple[int, str]]) -> bool:
    """`if x: |`: a simple statement may follow a compound statement's colon
    on its line."""
    if tokens[-1][1] != ":" or tokens[0][1] not in _COMPOUND:
        return False
    depth = 0
    for _, tok in tokens:
        if tok in _OPENERS:
            depth += 1
        elif tok in (")", "]", "}"):
            depth -= 1
        elif tok == "lambda" and depth == 0:
            return False
    return depth == 0


def _operand(blocks: _Blocks) -> Context:
    extra = ("await",) if blocks.in_async else ()
    return Context(Names.ALL, _OPERAND + extra)


def _after_operand(tokens: list[tuple[int, str]], frame: _Frame, blocks: _Blocks) -> Context:
    """Only what can follow a complete operand: operators that are words."""
    words = [t for _, t in tokens]
    found = list(_FOLLOWING)
    if frame.open_ifs > 0:
        found.append("else")
    if frame.bracket in ("(", "[", "{"):
        found.append("for")
        if blocks.in_async:
            found.append("async")
    if frame.bracket is None:
        first = words[0]
        if first in ("with", "except") or first == "async" and words[1:2] == ["with"]:
            found.append("as")
        if first == "for" or first == "async" and words[1:2] == ["for"]:
            if "in" not in words:
                return Context(Names.NONE, ("in",))
        if first == "raise" and "from" not in words:
            found.append("from")
    elif frame.for_target:
        return Context(Names.NONE, ("in",))
    return Context(Names.NONE, tuple(sorted(set(found))))


@dataclass
class _Frame:
    """The innermost bracket (or the statement) around the cursor."""

    bracket: str | None
    new_name: bool          # a parameter or a lambda parameter being named
    open_ifs: int           # conditional expressions still waiting for their `else`
    for_target: bool        # a comprehension's `for` target, before its `in`


def _innermost(tokens: list[tuple[int, str]]) -> _Frame:
    """What the innermost open bracket (or the statement) says about the
    cursor: inside a `def`'s parameter list or a `lambda`'s parameters where
    a name is written, open conditional expressions, a comprehension target."""
    # One entry per open bracket: (bracket, is a def's parameter list, tokens inside)
    stack: list[tuple[str | None, bool, list[str]]] = [(None, False, [])]
    previous: list[str] = []
    for _, tok in tokens:
        if tok in _OPENERS:
            is_params = tok == "(" and len(previous) >= 2 and previous[-2] == "def"
            stack[-1][2].append(tok)
            stack.append((tok, is_params, []))
        elif tok in (")", "]", "}"):
            if len(stack) > 1:
                stack.pop()
            stack[-1][2].append("()")
        else:
            stack[-1][2].append(tok)
        previous.append(tok)
    bracket, is_params, inside = stack[-1]
    new_name = False
    if is_params:
        # After `(`, `,`, `*` or `**` a parameter is named; after its `:` or
        # `=` comes an expression until the next comma.
        item = inside[len(inside) - inside[::-1].index(",") if "," in inside else 0:]
        new_name = not any(t in (":", "=") for t in item)
    lambdas = [i for i, t in enumerate(inside) if t == "lambda"]
    if lambdas and ":" not in inside[lambdas[-1]:]:
        new_name = True
    open_ifs = 0
    first = 1 if bracket is None and inside and inside[0] in ("if", "elif", "while") else 0
    for tok in inside[first:]:
        if tok == "if":
            open_ifs += 1
        elif tok == "else" and open_ifs > 0:
            open_ifs -= 1
        elif tok in (",", "for", ":", "="):
            open_ifs = 0
    for_target = False
    if bracket is not None and "for" in inside:
        last_for = len(inside) - 1 - inside[::-1].index("for")
        for_target = "in" not in inside[last_for:]
        if for_target and inside[-1] == "for":
            new_name = True
    return _Frame(bracket, new_name, open_ifs, for_target)


def _statement_start(blocks: _Blocks) -> Context:
    if blocks.in_match:
        return Context(Names.NONE, ("case",))
    found = set(_STATEMENT) | set(_OPERAND)
    if blocks.in_function:
        found.update(("return", "yield", "nonlocal"))
    if blocks.in_async:
        found.add("await")
    if blocks.in_loop:
        found.update(("break", "continue"))
    found.update(blocks.clauses)
    return Context(Names.ALL, tuple(sorted(found)))


class _Blocks:
    """The blocks around a statement, read from the lines above it by their
    indentation: the headers of the enclosing blocks, innermost first, and
    the chain of clauses that ends just above at the same indentation."""

    def __init__(self, text: str, statement: int) -> None:
        line_start = text.rfind("\n", 0, statement) + 1
        pos = line_start
        while pos < len(text) and text[pos] in " \t\f":
            pos += 1
        indent = _width(text[line_start:pos])
        self.enclosing: list[str] = []
        siblings: list[str] = []
        chain_open = True
        current = indent
        end = line_start
        for _ in range(_MAX_LINES_UP):
            if end <= 0 or current == 0 and not chain_open:
                break
            start = text.rfind("\n", 0, end - 1) + 1
            line = text[start:end].rstrip("\r\n")
            end = start
            stripped = line.strip(" \t\f")
            if not stripped or stripped.startswith("#"):
                continue
            width = _width(line[:len(line) - len(line.lstrip(" \t\f"))])
            head = _header_word(stripped)
            if width < current:
                chain_open = False
                if head is not None:
                    self.enclosing.append(head)
                current = width
            elif width == current and chain_open and width == indent:
                if head is None:
                    chain_open = False
                else:
                    siblings.append(head)
                    if head in ("if", "for", "while", "try", "with", "def", "class", "match", "async def",
                                "async for", "async with"):
                        chain_open = False
        self.clauses = _clauses(siblings)

    @property
    def in_function(self) -> bool:
        for head in self.enclosing:
            if head in ("def", "async def"):
                return True
            if head == "class":
                return False
        return False

    @property
    def in_async(self) -> bool:
        for head in self.enclosing:
            if head == "async def":
                return True
            if head in ("def", "class"):
                return False
        return False

    @property
    def in_loop(self) -> bool:
        for head in self.enclosing:
            if head in ("for", "while", "async for"):
                return True
            if head in ("def", "async def", "class"):
                return False
        return False

    @property
    def in_match(self) -> bool:
        return bool(self.enclosing) and self.enclosing[0] == "match"


def _clauses(siblings: list[str]) -> set[str]:
    """The clauses that may follow the chain of clause headers just above
    (nearest first)."""
    if not siblings:
        return set()
    nearest = siblings[0]
    if nearest in ("if", "elif"):
        return {"elif", "else"}
    if nearest in ("for", "while", "async for"):
        return {"else"}
    if nearest == "try":
        return {"except", "finally"}
    if nearest == "except":
        return {"except", "else", "finally"}
    if nearest == "else":
        for older in siblings[1:]:
            if older in ("try", "except"):
                return {"finally"}
            if older in ("if", "elif", "for", "while", "async for"):
                return set()
    return set()


def _header_word(stripped: str) -> str | None:
    """The keyword of a compound statement's header line (`async def` as one),
    None for any other line."""
    code = stripped.split("#", 1)[0].rstrip()
    if not code.endswith(":") and ":" not in code:
        return None
    word = code.split(None, 1)[0].rstrip(":(") if code else ""
    if word == "async":
        rest = code[5:].lstrip().split(None, 1)
        return "async " + rest[0] if rest and rest[0] in ("def", "for", "with") else None
    if word == "except*":
        word = "except"
    if word in ("match", "case"):
        # Soft keywords: a header only when the line ends with its colon.
        return word if code.endswith(":") and len(code.split(None, 1)) > 1 else None
    return word if word in _COMPOUND else None


def _width(indent: str) -> int:
    """An indentation's width, tabs to the next multiple of eight."""
    width = 0
    for ch in indent:
        width = (width // 8 + 1) * 8 if ch == "\t" else width + 1
    return width
