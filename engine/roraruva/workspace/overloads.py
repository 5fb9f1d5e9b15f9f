"""Which overloads of a function a call can reach, and what they return.

A stub's `@overload` definitions of one name share one function scope in
the model: the class or module scope keeps one definition entry per
overload (its signature text, at the `def` line), and the function scope
keeps every overload's parameter annotations and return annotation, each
at its own line.  The lines from one `def` to the next are that
overload's.

A call fits an overload by its number of positional arguments, its
keyword names and, where the argument is a literal, the literal's type
against the parameter's annotation.  The first overload the call surely
fits answers, with every overload before it that the call may fit (an
argument whose type is not known here); without one that surely fits,
every overload that may; without any, every overload.
"""

from __future__ import annotations

import ast
import enum
import types
from collections.abc import Callable, Sequence
from typing import Any, NamedTuple

from roraruva import symbolinfo

from .access import Access

_K_METHOD, _K_INSTANCE, _K_LITERAL, _K_CLASS = ord("m"), ord("I"), ord("L"), ord("c")
_DEFS = frozenset(b"fmu")

# Literal types each plain class annotation accepts (bool is an int, an int
# goes where a float or complex is expected).
_ACCEPTS: dict[str, frozenset[type]] = {
    "int": frozenset({int, bool}), "float": frozenset({float, int, bool}),
    "complex": frozenset({complex, float, int, bool}), "bool": frozenset({bool}),
    "str": frozenset({str}), "bytes": frozenset({bytes}), "list": frozenset({list}), "dict": frozenset({dict}),
    "tuple": frozenset({tuple}), "set": frozenset({set}), "frozenset": frozenset({frozenset}),
    "None": frozenset({type(None)}), "NoneType": frozenset({type(None)}),
}
# Builtins classes whose instances are told apart here, by name.
_TYPES: dict[str, type] = {"int": int, "float": float, "complex": complex, "bool": bool, "str": str, "bytes": bytes,
                           "list": list, "dict": dict, "tuple": tuple, "set": set, "frozenset": frozenset}
_UNION_HEADS = frozenset({"Union", "Optional"})
_UNKNOWN = object()
_FUNCTION_TYPES = frozenset({"FunctionType", "BuiltinFunctionType", "MethodType"})


class Typed(NamedTuple):
    """A value of a known builtins class whose value is not known."""

    type: type


class Fit(enum.IntEnum):
    """How a call fits an overload."""

    NO = 0
    MAYBE = 1
    SURELY = 2


class Parameter(NamedTuple):
    name: str
    default: bool
    kind: str           # "positional", "positional-only", "keyword-only", "*", "**"


class Overload(NamedTuple):
    parameters: tuple[Parameter, ...]
    annotations: dict[str, bytes]       # parameter -> annotation text
    returns: tuple[bytes, ...]          # return annotation texts


def parameters(signature: str) -> tuple[Parameter, ...]:
    """A definition entry's parameter text (`self,a=,/,*args,b,**kw`) as
    parameters; names a stub begins with two underscores (and does not end
    with them) are positional-only, as is everything before a `/`."""
    parts = [p for p in signature.split(",") if p]
    has_slash = "/" in parts
    result: list[Parameter] = []
    keyword_only = False
    before_slash = has_slash
    for part in parts:
        if part == "/":
            before_slash = False
            continue
        if part == "*":
            keyword_only = True
            continue
        if part.startswith("**"):
            result.append(Parameter(part[2:], True, "**"))
            continue
        if part.startswith("*"):
            result.append(Parameter(part[1:], True, "*"))
            keyword_only = True
            continue
        name = part.rstrip("=")
        default = part.endswith("=")
        if keyword_only:
            kind = "keyword-only"
        elif before_slash or (name.startswith("__") and not name.endswith("__")):
            kind = "positional-only"
        else:
            kind = "positional"
        result.append(Parameter(name, default, kind))
    return tuple(result)


def _signature_text(entry: bytes) -> str:
    """`:mname(params)` -> `params`."""
    text = entry[2:].decode("utf-8", "replace")
    start = text.find("(")
    return text[start + 1:-1] if start >= 0 and text.endswith(")") else ""


def source_overloads(binds: Sequence[bool]) -> list[int]:
    """Which definitions of a name in a source file are overloads, from
    whether each binds the name: a run of `@overload` definitions binds it
    at its first only, and the implementation after them binds it again."""
    for start in range(len(binds) - 1):
        if binds[start] and not binds[start + 1]:
            end = start + 1
            while end < len(binds) and not binds[end]:
                end += 1
            return list(range(start, end))
    return []


def overloads_of(parent: Any, function: Any, name: str, is_stub: bool = True) -> list[Overload]:
    """The overloads of `name` in one layer: its definition entries in the
    `parent` scope, with what the `function` scope holds on their lines
    (in a source file without the implementation, see
    `source_overloads`).  Fewer than two: none."""
    entries = parent.entries_of(name) or []
    sites = parent.sites.get(name, [])
    defs = [(site[0], entry) for entry, site in zip(entries, sites) if entry[:1] == b":" and entry[1] in _DEFS]
    if is_stub:
        keep = list(range(len(defs)))
    else:
        binding_lines = {site[0] for entry, site in zip(entries, sites) if entry == b":s"}
        keep = source_overloads([line in binding_lines for line, _ in defs])
    if len(keep) < 2:
        return []
    starts = [line for line, _ in defs]
    ends = starts[1:] + [1 << 30]

    def owner(line: int) -> int:
        for index, (start, end) in enumerate(zip(starts, ends)):
            if start <= line < end:
                return index
        return -1

    annotations: list[dict[str, bytes]] = [{} for _ in defs]
    returns: list[list[bytes]] = [[] for _ in defs]
    for param, param_entries in function.entries.items():
        param_sites = function.sites.get(param, [])
        for entry, site in zip(param_entries, param_sites):
            if not entry.startswith(b":h"):
                continue
            index = owner(site[0])
            if index < 0:
                continue
            if param == "return":
                returns[index].append(entry[2:])
            else:
                annotations[index].setdefault(param, entry[2:])
    return [Overload(parameters(_signature_text(defs[index][1])), annotations[index], tuple(returns[index]))
            for index in keep]


def _literal(node: ast.AST) -> tuple[bool, object]:
    """(whether `node` is a literal, its value): constants and negated numbers."""
    if type(node) is ast.Constant and type(node.value) in (int, float, complex, bool, str, bytes, type(None)):
        return True, node.value
    if type(node) is ast.UnaryOp and type(node.op) is ast.USub and type(node.operand) is ast.Constant \
            and type(node.operand.value) in (int, float, complex):
        return True, -node.operand.value
    return False, None


def _members(node: ast.expr) -> list[ast.expr]:
    """The members of a union annotation (`A | B`, `Union[A, B]`, `Optional[A]`)."""
    if type(node) is ast.BinOp and type(node.op) is ast.BitOr:
        return _members(node.left) + _members(node.right)
    if type(node) is ast.Subscript:
        head = node.value
        head_name = head.attr if type(head) is ast.Attribute else head.id if type(head) is ast.Name else None
        if head_name in _UNION_HEADS:
            args = list(node.slice.elts) if type(node.slice) is ast.Tuple else [node.slice]
            if head_name == "Optional":
                args.append(ast.Constant(None))
            result: list[ast.expr] = []
            for arg in args:
                result.extend(_members(arg))
            return result
    return [node]


# A type alias's name to its text and the expander of the names in it
# (they are seen from where the alias is defined).
Expand = Callable[[str], "tuple[str, Expand] | None"]


def literal_fits(value: object, annotation: str, expand: Expand | None = None, depth: int = 0) -> Fit:
    """Whether a value (a literal, or `Typed`: of a known class) fits an
    annotation: NO only where the annotation decides it (plain builtin
    classes, `None`, `Literal[...]`, and type aliases of them, which
    `expand` gives the text of)."""
    value_type = value.type if isinstance(value, Typed) else type(value)
    try:
        node = ast.parse(annotation, mode="eval").body
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return Fit.MAYBE
    verdict = Fit.NO
    for member in _members(node):
        if type(member) is ast.Constant:
            if member.value is None:
                if value is None:
                    return Fit.SURELY
                continue
            return Fit.MAYBE        # a forward reference
        if type(member) is ast.Subscript:
            head = member.value
            head_name = head.attr if type(head) is ast.Attribute else head.id if type(head) is ast.Name else None
            if head_name == "Literal":
                elts = member.slice.elts if type(member.slice) is ast.Tuple else [member.slice]
                for elt in elts:
                    is_literal, allowed = _literal(elt)
                    if not is_literal or type(allowed) is not value_type:
                        continue
                    if isinstance(value, Typed):
                        verdict = Fit.MAYBE
                    elif allowed == value:
                        return Fit.SURELY
                continue
            if head_name in _ACCEPTS:
                if value_type in _ACCEPTS[head_name]:
                    return Fit.SURELY
                continue
            verdict = Fit.MAYBE
            continue
        if type(member) is ast.Name and member.id == "object":
            return Fit.SURELY
        if type(member) is ast.Name and member.id in _ACCEPTS:
            if value_type in _ACCEPTS[member.id]:
                return Fit.SURELY
            continue
        if type(member) is ast.Name and expand is not None and depth < 8:
            alias = expand(member.id)
            if alias is not None:
                fit = literal_fits(value, alias[0], alias[1], depth + 1)
                if fit == Fit.SURELY:
                    return fit
                if fit == Fit.MAYBE:
                    verdict = Fit.MAYBE
                continue
        verdict = Fit.MAYBE
    return verdict


# The values an argument expression may have (literals or `Typed`); None
# when one of them is not known.
Values = Callable[[ast.expr], "list[object] | None"]


def fits(overload: Overload, args: Sequence[ast.expr], keywords: Sequence[ast.keyword], skip_first: bool,
         expand: Expand | None = None, values: Values | None = None) -> Fit:
    """How a call with `args` and `keywords` fits an overload (`skip_first`:
    the first parameter is bound already, a method's self or cls; `values`
    tells what an argument that is no literal may be)."""
    params = list(overload.parameters)
    if skip_first and params and params[0].kind in ("positional", "positional-only"):
        params = params[1:]
    if any(type(arg) is ast.Starred for arg in args) or any(k.arg is None for k in keywords):
        return Fit.MAYBE            # unpacked arguments: the count is not known
    positional = [p for p in params if p.kind in ("positional", "positional-only")]
    star = next((p for p in params if p.kind == "*"), None)
    double_star = next((p for p in params if p.kind == "**"), None)
    if len(args) > len(positional) and star is None:
        return Fit.NO
    given: dict[str, ast.expr] = {}
    pairs: list[tuple[ast.expr, str]] = []
    for index, arg in enumerate(args):
        param_name = positional[index].name if index < len(positional) else star.name if star else ""
        given.setdefault(param_name, arg)
        pairs.append((arg, param_name))
    by_name = {p.name: p for p in params if p.kind in ("positional", "keyword-only")}
    for keyword in keywords:
        name = keyword.arg or ""
        if name in given:
            return Fit.NO
        if name in by_name:
            given[name] = keyword.value
            pairs.append((keyword.value, name))
        elif double_star is not None:
            pairs.append((keyword.value, double_star.name))
        else:
            return Fit.NO
    for param in params:
        if param.kind in ("positional", "positional-only", "keyword-only") and not param.default \
                and param.name not in given:
            return Fit.NO
    verdict = Fit.SURELY
    for arg, param_name in pairs:
        annotation = overload.annotations.get(param_name)
        if annotation is None:
            continue
        is_literal, value = _literal(arg)
        possible = [value] if is_literal else values(arg) if values is not None else None
        if not possible:
            verdict = Fit.MAYBE
            continue
        text = annotation.decode("utf-8", "replace")
        each = {literal_fits(one, text, expand) for one in possible}
        if each == {Fit.NO}:
            return Fit.NO
        verdict = min(verdict, Fit.SURELY if each == {Fit.SURELY} else Fit.MAYBE)
    return verdict


def choose(overloads: Sequence[Overload], args: Sequence[ast.expr], keywords: Sequence[ast.keyword],
           skip_first: bool, expand: Expand | None = None, values: Values | None = None) -> list[Overload]:
    """The overloads a call can reach: every one it may fit up to the first
    it surely fits; every one when it fits none."""
    chosen: list[Overload] = []
    for overload in overloads:
        fit = fits(overload, args, keywords, skip_first, expand, values)
        if fit == Fit.NO:
            continue
        chosen.append(overload)
        if fit == Fit.SURELY:
            break
    return chosen or list(overloads)


def alias_text(engine: Access, name: str, module: Any, layer: Any, scope: Any,
               depth: int = 0) -> tuple[str, Any, Any, Any] | None:
    """The text a type alias `name` seen from `scope` stands for
    (`OpenTextMode: TypeAlias = Literal[...]`), through `from m import`
    chains, with the module, layer and scope that define it; None when the
    name is no alias of a value text."""
    found = engine.lookup(name, module, layer, scope)
    if found is None or depth > 5:
        return None
    owner, scope_name = found
    for owner_layer, owner_scope in owner.scope_layers(scope_name):
        for entry in owner_scope.entries_of(name) or ():
            if entry.startswith(b":s") and len(entry) > 2:
                return entry[2:].decode("utf-8", "replace"), owner, owner_layer, owner_scope
            if entry.startswith(b":F"):
                module_text, _, imported = entry[2:].decode("utf-8", "replace").partition(" ")
                level = len(module_text) - len(module_text.lstrip("."))
                target = engine.import_module(module_text[level:], level, owner, owner_layer)
                if target is None or target is owner:
                    return None
                engine.depend(target.loc)
                top = target.scope("")
                target_layer = next((lay for lay in target.layers() if lay.model.scopes.get("") is top), None)
                if top is None or target_layer is None:
                    return None
                return alias_text(engine, imported, target, target_layer, top, depth + 1)
    return None


def expander(engine: Access, module: Any, layer: Any, scope: Any) -> Expand:
    """The expander of type alias names seen from `scope`."""
    def expand(name: str) -> tuple[str, Expand] | None:
        found = alias_text(engine, name, module, layer, scope)
        if found is None:
            return None
        text, owner, owner_layer, owner_scope = found
        return text, expander(engine, owner, owner_layer, owner_scope)
    return expand


def record_value(engine: Access, record: Any) -> object:
    """What a resolved record says of a value: a literal's value, `Typed`
    for an instance of a builtins class (or a literal of unknown value),
    None for None; `_UNKNOWN` for anything else."""
    if record.kind == _K_LITERAL:
        type_name, text = symbolinfo.UnpackLiteralInfo(record.ibytes)
        if text is not None:
            try:
                return ast.literal_eval(text)
            except (SyntaxError, ValueError, RecursionError, MemoryError):
                pass
        value_type = _TYPES.get(type_name)
        return Typed(value_type) if value_type is not None else _UNKNOWN
    if record.kind == _K_INSTANCE:
        module = engine.module_at(record.loc)
        class_name = record.GetClassNameOfInstance()
        if module is engine.builtins() and class_name in _TYPES:
            return Typed(_TYPES[class_name])
        if module is not None and module.name == "types":
            if class_name == "NoneType":
                return None
            if class_name in _FUNCTION_TYPES:
                return Typed(types.FunctionType)
    if record.kind in _DEFS:
        return Typed(types.FunctionType)
    return _UNKNOWN


def argument_values(engine: Access, module: Any, layer: Any, scope: Any) -> Values:
    """The values of argument expressions seen from the calling scope."""
    def values(node: ast.expr) -> list[object] | None:
        found = [record_value(engine, r) for r in engine.eval_node(node, module, layer, scope)]
        return None if not found or any(v is _UNKNOWN for v in found) else found
    return values


def _layer_of(module: Any, loc: Any) -> Any:
    for layer in module.layers():
        if layer.loc is loc or layer.loc == loc:
            return layer
    return None


def _skip_first(record: Any, function: Any, receiver: Any) -> bool:
    """Whether a method's first parameter is bound by how it is reached."""
    if record.kind != _K_METHOD or function.is_staticmethod:
        return False
    if function.is_classmethod:
        return receiver is not None
    return receiver is not None and receiver.kind in (_K_INSTANCE, _K_LITERAL)


def chosen_returns(engine: Access, record: Any, node: ast.Call, receiver: Any = None,
                   where: tuple[Any, Any, Any] | None = None) -> frozenset[bytes] | None:
    """The return annotation texts of the overloads of a definition a
    call reaches; None when the definition has no overloads."""
    chosen = _chosen(engine, record, node, receiver, where)
    if chosen is None:
        return None
    return frozenset(text for overload in chosen[0] for text in overload.returns)


def _chosen(engine: Access, record: Any, node: ast.Call, receiver: Any,
            where: tuple[Any, Any, Any] | None) -> tuple[list[Overload], Any, Any, Any] | None:
    """(the overloads a call reaches, module, layer, function scope)."""
    if record.kind not in _DEFS:
        return None
    module = engine.module_at(record.loc)
    if module is None:
        return None
    layer = _layer_of(module, record.loc)
    if layer is None:
        return None
    scope_name = record.GetDefinedScopeName()
    function = layer.model.scopes.get(scope_name)
    if function is None or function.parent is None or function.is_async or function.is_generator:
        return None
    found = overloads_of(function.parent, function, scope_name.rpartition(".")[2], layer.model.is_stub)
    if not found:
        return None
    engine.depend(module.loc)
    expand = expander(engine, module, layer, function)
    values = argument_values(engine, *where) if where is not None else None
    return (choose(found, node.args, node.keywords, _skip_first(record, function, receiver), expand, values),
            module, layer, function)


def call_returns(engine: Access, record: Any, node: ast.Call, receiver: Any = None,
                 where: tuple[Any, Any, Any] | None = None) -> set[Any] | None:
    """What a call of an overloaded definition returns, by the overloads
    the call reaches (`receiver`: the object the callee was read from, if
    any; `where`: the calling module, layer and scope, where the arguments
    are evaluated); None when the definition has no overloads."""
    chosen = _chosen(engine, record, node, receiver, where)
    if chosen is None:
        return None
    overloads, module, layer, function = chosen
    result: set[Any] = set()
    for overload in overloads:
        for text in overload.returns:
            result |= engine.evaluate_type(text, module, layer, function)
    return result


def calls(engine: Access, records: set[Any], node: ast.Call, receiver: Any = None,
          where: tuple[Any, Any, Any] | None = None) -> tuple[set[Any], list[Any]]:
    """(what the overloaded callees among `records` return, the records
    left to an ordinary call); the overloads of one definition are
    answered once."""
    result: set[Any] = set()
    rest: list[Any] = []
    done: set[tuple[Any, str]] = set()
    for record in records:
        key = (record.loc, record.GetDefinedScopeName()) if record.kind in _DEFS else None
        if key is not None and key in done:
            continue
        returned = call_returns(engine, record, node, receiver, where)
        if returned is None:
            rest.append(record)
        else:
            result |= returned
            if key is not None:
                done.add(key)
    return result, rest
