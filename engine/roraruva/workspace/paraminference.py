"""What an unannotated parameter probably is.

A parameter without an annotation is taken to be what its default value
is (`def f(x=0)`: an int; a default of None says nothing), else the union
of what the arguments passed to it at the calls in the same file (and
in the other modules of its package, or of its folder for a top-level
module, that are loaded already) are: `f(a)`, `obj.method(a)` (the instance parameter skipped), `Class(a)` for
an `__init__`, and keyword calls `f(x=a)`.  The answer is a guess and says
so: the resolver notes `INFERRED` as the reason.

The calls of a file are found once per model (a walk of its tree) and kept
by the function's short name; the tree is the one the model was made from
when it was made lately (the buffer's), else the text is parsed again
(the buffer's text, else the file's).  The resolver's time budget bounds the
number of calls looked at.
"""

from __future__ import annotations

import ast
import os
import weakref
from typing import TYPE_CHECKING, Any

from . import resolveraccess as ra
from . import sourcefile
from .model import CLASS, FUNCTION, ModuleModel, Scope

from .loaded import Layer

if TYPE_CHECKING:
    from .resolver import Resolver

INFERRED = "inferred from call sites"
# Calls of one name looked at, at most, for one parameter.
MAX_CALLS = 64
# Other modules of the package looked at, at most.
MAX_MODULES = 16
# Files larger than this are not walked for calls.
MAX_TEXT = 2_000_000

# (line, column, call) of each call of a short name, per model.
_Calls = dict[str, list[tuple[int, int, ast.Call]]]
_calls: weakref.WeakKeyDictionary[ModuleModel, _Calls] = weakref.WeakKeyDictionary()
_texts: weakref.WeakKeyDictionary[ModuleModel, str] = weakref.WeakKeyDictionary()
# The trees of the models made last (the buffer's among them).
_RECENT_TREES = 3
_recent: list[tuple[weakref.ref[ModuleModel], ast.AST]] = []


def remember(model: ModuleModel, text: str, tree: ast.Module) -> None:
    """Keeps the text a model was made from (a buffer has no file to read)
    and, for the few models made last, its tree (a second parse of the file
    being edited would cost more than the request)."""
    if model.is_stub:
        return
    _texts[model] = text
    _recent.append((weakref.ref(model), tree))
    del _recent[:-_RECENT_TREES]


def calls_by_name(tree: ast.AST) -> _Calls:
    """Every call of the tree whose callee is a name or an attribute, by
    that name (pure)."""
    found: _Calls = {}
    try:
        for node in ast.walk(tree):
            if type(node) is ast.Call:
                func = node.func
                name = func.id if type(func) is ast.Name else func.attr if type(func) is ast.Attribute else None
                if name is not None:
                    found.setdefault(name, []).append((node.lineno, node.col_offset, node))
    except RecursionError:
        pass
    return found


def _tree_of(model: ModuleModel) -> ast.AST | None:
    for index, (ref, tree) in enumerate(_recent):
        if ref() is model:
            del _recent[index]
            return tree
    text = _texts.get(model)
    if text is None:
        try:
            text = sourcefile.read_source(model.path)
        except (sourcefile.SourceError, OSError, ValueError):
            return None
    if len(text) > MAX_TEXT:
        return None
    from . import parsing
    try:
        tree, _ = parsing.parse(text, model.path)
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return None
    return tree


def _calls_of(model: ModuleModel) -> _Calls:
    known = _calls.get(model)
    if known is None:
        tree = _tree_of(model)
        known = _calls[model] = calls_by_name(tree) if tree is not None else {}
    return known


def infer(resolver: Resolver, module: Any, layer: Layer, scope: Scope, name: str, items: list[bytes]) -> set[Any]:
    """What the unannotated parameter `name` of the function `scope` is: its
    default's type, else what its call sites pass (noted as a guess)."""
    if scope.kind != FUNCTION:
        return set()
    # The parameter's own value entry comes right after its `:A` (a later
    # `:s` is an assignment in the body).
    if b":A" in items:
        own = next((e for e in items[items.index(b":A") + 1:] if e.startswith(b":s")), b"")
        if len(own) > 2 and own[2:].strip() != b"None":     # None says nothing of what is passed
            found = resolver.evaluate(own[2:], module, layer, scope.parent or scope)
            if found:
                return set(found)
    # Call sites are looked for in the user's files only: a library's
    # unannotated parameters would cost a walk of each library file.
    if layer.model.is_stub or module.is_library or name not in scope.param_names:
        return set()
    return _from_call_sites(resolver, module, layer, scope, name)


def _from_call_sites(resolver: Resolver, module: Any, layer: Layer, scope: Scope, name: str) -> set[Any]:
    params = scope.param_names
    if scope.first_param == name:
        return set()
    # A method's receiver (or class) fills its first parameter.
    index = params.index(name) - (1 if scope.first_param is not None else 0)
    short = scope.name.rpartition(".")[2]
    names = [short]
    if short == "__init__" and scope.parent is not None and scope.parent.kind == CLASS:
        names.append(scope.parent.name.rpartition(".")[2])
    result: set[Any] = set()
    looked = 0
    for caller, caller_layer in _callers(resolver, module, layer):
        model = caller_layer.model
        calls = _calls_of(model)
        if caller is not module:
            ra.depend(resolver, caller.loc)      # a new call there changes the answer
        for callee_name in names:
            for line, column, call in calls.get(callee_name, ()):
                if looked >= MAX_CALLS or resolver.out_of_time():
                    break
                looked += 1
                argument = _argument_for(call, name, index)
                if argument is None:
                    continue
                where = model.scope_at(line, column)
                if where is None or not _calls_this(resolver, call, caller, caller_layer, where, module, scope):
                    continue
                result.update(resolver.eval_node(argument, caller, caller_layer, where))
    if result:
        ra.note(resolver, INFERRED)
    return result


def _callers(resolver: Resolver, module: Any, layer: Layer) -> list[tuple[Any, Layer]]:
    """The modules whose calls are looked at: the function's own, then the
    other modules of its package (of its folder, for a top-level module)
    the store has loaded already; none is loaded for this."""
    found = [(module, layer)]
    package = module.name.rpartition(".")[0] if module.name else ""
    folder = os.path.dirname(layer.model.path)
    seen = {id(module)}
    for other in ra.loaded_modules(resolver):
        if id(other) in seen or other.is_library or other.source is None or other.source.model.is_stub:
            continue
        seen.add(id(other))
        name = other.name or ""
        if package and (name == package or name.startswith(package + ".")) or not package and name \
                and "." not in name and os.path.dirname(other.source.model.path) == folder:
            found.append((other, other.source))
            if len(found) > MAX_MODULES:
                break
    return found


def _argument_for(call: ast.Call, name: str, index: int) -> ast.expr | None:
    """The argument a call passes to the parameter (`index` among the
    positional ones the call fills, `name` for a keyword)."""
    for keyword in call.keywords:
        if keyword.arg == name:
            return keyword.value
    if index < 0:
        return None
    for position, argument in enumerate(call.args):
        if type(argument) is ast.Starred:
            return None
        if position == index:
            return argument
    return None


def _calls_this(resolver: Resolver, call: ast.Call, caller: Any, layer: Layer, where: Scope,
                module: Any, function: Scope) -> bool:
    """Whether the call (in `caller`) calls the function of `module` (or
    the class whose `__init__` it is)."""
    try:
        callees = resolver.eval_node(call.func, caller, layer, where)
    except RecursionError:
        return False
    owner = function.parent.name if function.parent is not None else None
    for record in callees:
        if record.loc not in module.locs:
            continue
        defined = record.GetDefinedScopeName()
        if defined == function.name:
            return True
        if owner is not None and function.name.endswith(".__init__") and defined == owner:
            return True
    return False
