"""`super()` as the proxy it is: attribute lookups that start after a class
in the order of the object's class.

A proxy is a resolved-symbol record of kind `I` whose scope field is a
marker that no scope name can be: `<super:C>` (an instance's proxy) or
`<super-class:C>` (a class's proxy, in a classmethod or `super(C, cls)`),
where `C` is the scope of the class the search starts after; the record's
own class (`:I<scope>` at its location) is the class of the object
(`self`'s or `cls`'s class).  The resolver asks `attribute` for what an
attribute of a proxy is; completion asks `expand` for the records whose
attributes a proxy offers.
"""

from __future__ import annotations

import ast
from typing import Any

from roraruva import symbolinfo

from .access import Access
from .model import CLASS, COMPREHENSION, FUNCTION, LAMBDA

_K_INSTANCE, _K_CLASS, _K_METHOD = ord("I"), ord("c"), ord("m")
_INSTANCE_MARK = "<super:"
_CLASS_MARK = "<super-class:"


def is_proxy(record: Any) -> bool:
    """Whether a record is a `super()` proxy."""
    scope: str = record.scope
    return record.kind == _K_INSTANCE and scope.startswith(("<super:", "<super-class:"))


def _proxy(loc: Any, object_class: str, after: str, of_class: bool) -> Any:
    mark = _CLASS_MARK if of_class else _INSTANCE_MARK
    return symbolinfo.CSingleResolvedInfo(loc, _K_INSTANCE, b":I" + object_class.encode(), mark + after + ">")


def _parts(record: Any) -> tuple[str, str, bool]:
    """(class of the object, class the search starts after, of a class)."""
    scope: str = record.scope
    of_class = scope.startswith(_CLASS_MARK)
    after = scope[len(_CLASS_MARK if of_class else _INSTANCE_MARK):-1]
    return record.GetClassNameOfInstance(), after, of_class


def enclosing_method(scope: Any) -> Any:
    """The method a zero-argument `super()` in `scope` belongs to: the
    function right inside a class body, reached through nested functions,
    lambdas and comprehensions; None outside any."""
    current = scope
    while current is not None:
        parent = current.parent
        if current.kind == FUNCTION and parent is not None and parent.kind == CLASS:
            return current
        if current.kind not in (FUNCTION, LAMBDA, COMPREHENSION):
            return None
        current = parent
    return None


def evaluate(engine: Access, node: ast.Call, module: Any, layer: Any, scope: Any) -> set[Any]:
    """The proxy a call of builtins' `super` makes: the zero-argument form
    in a method (a classmethod's proxy is the class's), the two-argument
    form `super(C, obj)` / `super(C, cls)`."""
    if node.keywords or any(type(arg) is ast.Starred for arg in node.args):
        return set()
    if not node.args:
        method = enclosing_method(scope)
        if method is None or method.is_staticmethod:
            engine.note("super() outside a method")
            return set()
        class_scope = method.parent.name
        loc = layer.loc if layer is not None else module.loc
        return {_proxy(loc, class_scope, class_scope, method.is_classmethod)}
    if len(node.args) != 2:
        return set()
    result: set[Any] = set()
    starts = [r for r in engine.eval_node(node.args[0], module, layer, scope) if r.kind == _K_CLASS]
    objects = engine.eval_node(node.args[1], module, layer, scope)
    for start in starts:
        after = start.GetDefinedScopeName()
        for obj in objects:
            if obj.kind == _K_INSTANCE and not is_proxy(obj):
                result.add(_proxy(obj.loc, obj.GetClassNameOfInstance(), after, False))
            elif obj.kind == _K_CLASS:
                result.add(_proxy(obj.loc, obj.GetDefinedScopeName(), after, True))
        if not objects:
            # The object is not known: the class named first stands for it.
            result.add(_proxy(start.loc, after, after, False))
    return result


def _rest(engine: Access, record: Any) -> list[tuple[Any, str]]:
    """The (module, class scope) pairs a proxy searches, in order."""
    object_class, after, _ = _parts(record)
    module = engine.module_at(record.loc)
    if module is None:
        return []
    order: list[tuple[Any, str]] = engine.mro(module, object_class)
    for index, (_, owner_scope) in enumerate(order):
        if owner_scope == after:
            return order[index + 1:]
    return []


def _receiver(engine: Access, record: Any) -> Any:
    """The object a proxy's methods are bound to: an instance of the
    object's class, or the class."""
    object_class, _, of_class = _parts(record)
    parent, _, name = object_class.rpartition(".")
    cls = symbolinfo.CSingleResolvedInfo(record.loc, _K_CLASS, b":c" + name.encode() + b"()", parent)
    return cls if of_class else engine.instance_of(cls)


def attribute(engine: Access, record: Any, attr: str) -> set[Any]:
    """An attribute of a proxy: the first class after the proxy's class in
    the object's class order that binds it in its body (a property read
    through an instance's proxy is its value)."""
    _, _, of_class = _parts(record)
    for owner, owner_scope in _rest(engine, record):
        engine.depend(owner.loc)
        tables = engine.tables(owner, owner_scope)
        if tables is None or attr not in tables[0]:
            continue
        records = engine.resolve_name(owner, owner_scope, attr)
        result: set[Any] = set()
        for found in records:
            if not of_class and found.kind == _K_METHOD and engine.is_property(found):
                values = engine.returns_of(found)
                result.update(values)
            else:
                result.add(found)
        bound: set[Any] = engine.bind_self(result, _receiver(engine, record))
        return bound
    engine.note(f"attribute {attr} not found after the class")
    return set()


def expand(engine: Access, record: Any) -> set[Any]:
    """What a proxy offers, as ordinary records: the classes after its
    class (an instance's proxy too: it finds what the classes bind, not
    what their methods assign on instances).  Every base of a class in the
    order comes later in it, so their orders together are the proxy's."""
    result: set[Any] = set()
    for owner, owner_scope in _rest(engine, record):
        loc = owner.loc
        for layer, _ in owner.scope_layers(owner_scope):
            loc = layer.loc
            break
        parent, _, name = owner_scope.rpartition(".")
        result.add(symbolinfo.CSingleResolvedInfo(loc, _K_CLASS, b":c" + name.encode() + b"()", parent))
    return result
