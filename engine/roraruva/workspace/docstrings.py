"""Types written in docstrings, as annotation texts (pure).

Older libraries document types only in their docstrings.  Three styles
are read:

* reST / epydoc fields: `:param T p:`, `:param p:` with `:type p: T`,
  `:rtype: T` (`:returns:` is a description; `@type p: T`, `@rtype: T`;
  a property's `:type: T`);
* Google sections: `Args:` with `p (T): ...`, `Returns:` with `T: ...`;
* NumPy sections: `Parameters` / `----------` with `p : T`, `Returns` /
  `-------` with `T` or `name : T`.

A type text becomes an annotation text when it reads as one:
`int, optional` -> `int`, `int or None` -> `int | None`, `list of str` ->
`list[str]`, `{'a', 'b'}` -> `str`, ``:class:`~pkg.Item` `` -> `pkg.Item`.
Prose (`array_like`, `file-like object`, `positive int`) and bare lowercase
names that are no builtin type (`path`, `callable`) give nothing: a wrong
type is worse than none.
"""

from __future__ import annotations

import ast
import builtins
import re

__all__ = ["annotation_text", "documented_types", "parameter_types", "return_type"]

# Builtin names that are types, and common English names of them.
_BUILTIN_TYPES = frozenset(name for name, value in vars(builtins).items()
                           if isinstance(value, type) and not name.startswith("_"))
_WORDS = {"string": "str", "integer": "int", "boolean": "bool", "dictionary": "dict", "double": "float",
          "unicode": "str", "long": "int", "none": "None", "nonetype": "None"}
# `list of str`: containers whose element type is written after `of`.
_CONTAINERS = {"list": "list", "set": "set", "frozenset": "frozenset", "tuple": "tuple", "dict": "dict"}

_ROLE = re.compile(r":(?:py:)?[a-z]+:`~?([^`]*)`")
_EPYDOC = re.compile(r"\b[CLI]\{([^}]*)\}")
# `~pkg.Item`, `.Item`: reference markers before a dotted name.
_REFERENCE = re.compile(r"(?:^|(?<=[\s\[(,|]))[~.]+(?=[A-Za-z_])")
_OPTIONAL = re.compile(r"(?:,\s*|\s+|^)\(?(?:optional|keyword-only|keyword only)\)?\s*$", re.IGNORECASE)
_DEFAULT = re.compile(r"(?:,\s*|\s+)(?:\(?default(?:s)?(?:\s+is|\s+to|:|=|\s)).*$", re.IGNORECASE)
_FIELD = re.compile(r"^\s*[:@](param|parameter|arg|argument|key|keyword|kwarg|type|rtype|returntype)"
                    r"(?:\s+([^:]*?))?\s*:\s*(.*)$")
_GOOGLE_PARAMETERS = frozenset({"args", "arguments", "parameters", "params", "keyword args",
                                "keyword arguments", "kwargs", "other parameters"})
_GOOGLE_RETURNS = frozenset({"returns", "return"})
_GOOGLE_ENTRY = re.compile(r"^\*{0,2}([A-Za-z_]\w*)\s*(?:\((.*?)\))?\s*:(?:\s|$)")
_NUMPY_ENTRY = re.compile(r"^\*{0,2}([A-Za-z_]\w*(?:\s*,\s*\*{0,2}[A-Za-z_]\w*)*)\s+:\s*(.*)$")
_MARKERS = (":param", ":type", ":rtype", ":arg", ":key", "@type", "@rtype", "@param", "Args:", "Arguments:",
            "Parameters", "Returns", "Return:", "Params:", "Kwargs:", "Keyword")


def _clean(doc: str) -> list[str]:
    """The docstring's lines, with the indentation common to all but the
    first removed (as `inspect.cleandoc`)."""
    lines = doc.expandtabs().splitlines()
    indents = [len(line) - len(line.lstrip()) for line in lines[1:] if line.strip()]
    margin = min(indents, default=0)
    return [lines[0].strip()] + [line[margin:].rstrip() for line in lines[1:]] if lines else []


def _indent(line: str) -> int:
    return len(line) - len(line.lstrip())


# ---- type texts --------------------------------------------------------------------------

def annotation_text(text: str) -> str | None:
    """The annotation a docstring's type text stands for, or None when it
    does not read as one."""
    text = _EPYDOC.sub(r"\1", _ROLE.sub(r"\1", text)).replace("`", "").strip().rstrip(".").strip()
    text = _REFERENCE.sub("", text)
    text = _DEFAULT.sub("", text)
    text = _OPTIONAL.sub("", text).strip().rstrip(",").strip()
    if not text:
        return None
    if text.startswith("{") and text.endswith("}"):
        return _literal_choices(text)
    members = [m.strip() for m in re.split(r"\s*,?\s+or\s+|\s*\|\s*", text) if m.strip()]
    if len(members) > 1 and all("[" not in m for m in members) and "," in text:
        members = [m.strip() for part in members for m in part.split(",") if m.strip()]
    readings = []
    for member in members:
        reading = _member(member)
        if reading is None:
            return None
        if reading not in readings:
            readings.append(reading)
    return " | ".join(readings)


def _member(text: str) -> str | None:
    words = text.split()
    if len(words) >= 3 and words[1] == "of" and words[0].lower() in _CONTAINERS:
        container = _CONTAINERS[words[0].lower()]
        if container == "dict":
            return _mapping(" ".join(words[2:]))
        element = _member(" ".join(words[2:]))
        if element is None:
            return container
        if container == "tuple":
            return f"tuple[{element}, ...]"
        return f"{container}[{element}]"
    if len(words) >= 3 and words[0].lower() == "dict" and words[1] == "from":
        return _mapping(" ".join(words[2:]))
    if text in ("True", "False"):
        return "bool"
    text = _WORDS.get(text.lower(), text) if text.isalpha() else text
    return text if _is_type_expression(text) else None


def _mapping(text: str) -> str | None:
    key, separator, value = text.partition(" to ")
    key_type, value_type = _member(key.strip()), _member(value.strip())
    if not separator or key_type is None or value_type is None:
        return "dict"
    return f"dict[{key_type}, {value_type}]"


def _literal_choices(text: str) -> str | None:
    try:
        node = ast.parse(text, mode="eval").body
    except (SyntaxError, ValueError):
        return None
    if not isinstance(node, ast.Set):
        return None
    kinds = []
    for element in node.elts:
        if not isinstance(element, ast.Constant):
            return None
        name = "None" if element.value is None else type(element.value).__name__
        if name not in kinds:
            kinds.append(name)
    return " | ".join(kinds)


def _is_type_expression(text: str) -> bool:
    """Whether `text` is made of names, dotted names, subscripts and `|`,
    every bare lowercase name a builtin type."""
    try:
        node = ast.parse(text, mode="eval").body
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return False
    return _type_node(node, top=True)


def _type_node(node: ast.expr, top: bool = False) -> bool:
    if isinstance(node, ast.Name):
        return not node.id.islower() or node.id in _BUILTIN_TYPES or not top
    if isinstance(node, ast.Attribute):
        return _dotted(node.value)
    if isinstance(node, ast.Constant):
        return node.value is None or not top and (isinstance(node.value, str) or node.value is Ellipsis)
    if isinstance(node, ast.Subscript):
        return _type_node(node.value, top=True) and _type_node(node.slice)
    if isinstance(node, (ast.Tuple, ast.List)):
        return not top and all(_type_node(e) for e in node.elts)
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.BitOr):
        return _type_node(node.left, top=True) and _type_node(node.right, top=True)
    return False


def _dotted(node: ast.expr) -> bool:
    while isinstance(node, ast.Attribute):
        node = node.value
    return isinstance(node, ast.Name)


# ---- the three styles ----------------------------------------------------------------------

def _fields(lines: list[str]) -> tuple[dict[str, str], str | None]:
    """reST and epydoc fields: (parameter -> type text, return type text)."""
    types: dict[str, str] = {}
    returned = None
    for line in lines:
        match = _FIELD.match(line)
        if match is None:
            continue
        kind, argument, rest = match.group(1), (match.group(2) or "").strip(), match.group(3)
        if kind in ("rtype", "returntype"):
            returned = rest
        elif kind == "type":
            if argument.isidentifier():
                types[argument] = rest
            elif not argument and returned is None:
                returned = rest             # a property's `:type: T`
        elif " " in argument:
            type_text, _, name = argument.rpartition(" ")
            if name.isidentifier():
                types.setdefault(name, type_text)
    return types, returned


def _google(lines: list[str]) -> tuple[dict[str, str], str | None]:
    types: dict[str, str] = {}
    returned = None
    index = 0
    while index < len(lines):
        header = lines[index].strip()
        title = header[:-1].lower() if header.endswith(":") else None
        if title not in _GOOGLE_PARAMETERS and title not in _GOOGLE_RETURNS:
            index += 1
            continue
        base = _indent(lines[index])
        index += 1
        entry_indent = None
        while index < len(lines):
            line = lines[index]
            if line.strip():
                indent = _indent(line)
                if indent <= base:
                    break
                if entry_indent is None:
                    entry_indent = indent
                if indent == entry_indent:
                    text = line.strip()
                    if title in _GOOGLE_RETURNS:
                        if returned is None:
                            returned = _google_return(text)
                    else:
                        match = _GOOGLE_ENTRY.match(text)
                        if match is not None and match.group(2):
                            types.setdefault(match.group(1), match.group(2))
            index += 1
    return types, returned


def _google_return(text: str) -> str | None:
    """`T: description`, or a line that is a type alone."""
    head, colon, _ = text.partition(":")
    text = head.strip() if colon and head.strip() and not head.rstrip().endswith(("http", "https")) else text
    named = re.match(r"^[A-Za-z_]\w*\s*\((.*)\)$", text)      # `name (T)`
    return named.group(1) if named is not None else text


def _numpy(lines: list[str]) -> tuple[dict[str, str], str | None]:
    types: dict[str, str] = {}
    returns: list[str] = []
    section = None
    base = 0
    for index, line in enumerate(lines):
        following = lines[index + 1].strip() if index + 1 < len(lines) else ""
        if following and set(following) == {"-"} and line.strip():
            title = line.strip().lower()
            section = ("parameters" if title in ("parameters", "other parameters", "keyword arguments", "arguments")
                       else "returns" if title in ("returns", "return") else "other")
            base = _indent(line)
            continue
        if section is None or not line.strip() or set(line.strip()) == {"-"} or _indent(line) != base:
            continue
        text = line.strip()
        if section == "parameters":
            match = _NUMPY_ENTRY.match(text)
            if match is not None:
                for name in match.group(1).split(","):
                    types.setdefault(name.strip().lstrip("*"), match.group(2))
        elif section == "returns":
            match = _NUMPY_ENTRY.match(text)
            returns.append(match.group(2) if match is not None else text)
    if len(returns) > 1:
        members = [annotation_text(r) for r in returns]
        return types, None if None in members else f"tuple[{', '.join(m for m in members if m)}]"
    return types, returns[0] if returns else None


def _styles(doc: str) -> tuple[dict[str, str], str | None]:
    if not any(marker in doc for marker in _MARKERS):
        return {}, None
    lines = _clean(doc)
    types: dict[str, str] = {}
    returned = None
    for style in (_fields, _google, _numpy):
        found, found_return = style(lines)
        for name, text in found.items():
            types.setdefault(name, text)
        if returned is None:
            returned = found_return
    return types, returned


def documented_types(doc: str) -> tuple[dict[str, str], str | None]:
    """(parameter name -> annotation text, return annotation text or None):
    the types of the docstring that read as annotations."""
    texts, returned = _styles(doc)
    parameters = {}
    for name, text in texts.items():
        reading = annotation_text(text)
        if reading is not None:
            parameters[name] = reading
    if returned is not None and not (returned.startswith("tuple[") and _is_type_expression(returned)):
        returned = annotation_text(returned)
    return parameters, returned


def parameter_types(doc: str) -> dict[str, str]:
    """Parameter name -> annotation text, for the parameters whose
    docstring type reads as an annotation."""
    return documented_types(doc)[0]


def return_type(doc: str) -> str | None:
    """The annotation text of the documented return type, or None."""
    return documented_types(doc)[1]
