"""Objects that are no instances of the user's classes, as instances of the
classes the interpreter makes them from: functions and lambdas
(`types.FunctionType`), bound methods (`MethodType`), built-in functions
(`BuiltinFunctionType`), `None` (`NoneType`), generator, coroutine and
asynchronous generator objects, and the metaclass a class's own
attributes come from (`type`).  The classes are read from the stubs of
`types` and `builtins`, as literals are from `builtins`.
"""

from __future__ import annotations

import ast
from typing import Any

from roraruva import symbolinfo

from . import superproxy
from .model import CLASS

_K_INSTANCE, _K_CLASS, _K_LITERAL, _K_MODULE = ord("I"), ord("c"), ord("L"), ord("M")
_K_FUNCTION, _K_METHOD, _K_UNBOUND = ord("f"), ord("m"), ord("u")
_DEFS = (_K_FUNCTION, _K_METHOD, _K_UNBOUND)
# A module object's attributes that are no globals of its source, and their classes.
_MODULE_OBJECTS = {"__dict__": ("builtins", "dict"), "__spec__": ("importlib.machinery", "ModuleSpec")}


def standard_instance(resolver: Any, module_name: str, class_name: str) -> set[Any]:
    """An instance of a standard class, as a set (empty when the stubs do
    not have the class)."""
    found = resolver._standard_class(module_name, class_name)
    return {found} if found is not None else set()


def _definition(resolver: Any, record: Any) -> tuple[Any, Any]:
    """(module, function scope) of a definition record."""
    module = resolver.registry.module_at(record.loc)
    if module is None:
        return None, None
    return module, module.scope(record.GetDefinedScopeName())


def is_builtin(resolver: Any, record: Any) -> bool:
    """Whether a definition is made by compiled code: one of builtins', or
    one that only the stub of a module with a source or a compiled
    layer declares (`re.Pattern.match`: the source takes the class from a
    compiled module).  A module known by its stub alone is taken for
    Python code."""
    module = resolver.registry.module_at(record.loc)
    if module is None:
        return False
    if module is resolver.registry.builtins():
        return True
    source = module.source
    if source is None:
        return module.live is not None
    return source.model.scopes.get(record.GetDefinedScopeName()) is None


def function_object(resolver: Any, record: Any, bound: bool) -> set[Any]:
    """The object a definition record names: a built-in function, a bound
    method (`bound`: read through an instance, or a classmethod) or a
    function."""
    if is_builtin(resolver, record):
        return standard_instance(resolver, "types", "BuiltinFunctionType")
    return standard_instance(resolver, "types", "MethodType" if bound else "FunctionType")


def call_object(resolver: Any, record: Any) -> set[Any] | None:
    """What calling a generator function or a coroutine function makes: a
    generator, coroutine or asynchronous generator object; None for any
    other callee, whose call the resolver answers.  A generator whose
    return annotation says what it is keeps the annotation."""
    if record.kind not in _DEFS:
        return None
    module = resolver.registry.module_at(record.loc)
    if module is None:
        return None
    scopes = [scope for _, scope in module.scope_layers(record.GetDefinedScopeName())]
    is_generator = any(scope.is_generator for scope in scopes)
    is_async = any(scope.is_async for scope in scopes)
    if is_async and not is_generator:
        return standard_instance(resolver, "types", "CoroutineType")
    if not is_generator or any(entry.startswith(b":h") for scope in scopes
                               for entry in scope.entries_of("return") or ()):
        return None
    return standard_instance(resolver, "types", "AsyncGeneratorType" if is_async else "GeneratorType")


def awaited(resolver: Any, node: ast.Await, module: Any, layer: Any, scope: Any) -> set[Any]:
    """`await f(...)` of a coroutine function: what it returns."""
    value = node.value
    if type(value) is not ast.Call:
        resolver._note("await of something not called here")
        return set()
    result: set[Any] = set()
    for record in resolver.eval_node(value.func, module, layer, scope):
        if record.kind in _DEFS:
            _, function = _definition(resolver, record)
            if function is not None and function.is_async and not function.is_generator:
                returns, _ = resolver.returns_of(record)
                result.update(returns)
    return result


def expression(resolver: Any, node: ast.AST, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """Expressions whose value is such an object: `None`, `...`, a lambda,
    a generator expression, an `await`; None for any other."""
    if type(node) is ast.Constant:
        if node.value is None:
            return standard_instance(resolver, "types", "NoneType")
        if node.value is Ellipsis:
            return standard_instance(resolver, "builtins", "ellipsis")
        return None
    if type(node) is ast.Lambda:
        return standard_instance(resolver, "types", "FunctionType")
    if type(node) is ast.GeneratorExp:
        return standard_instance(resolver, "types", "GeneratorType")
    if type(node) is ast.Await:
        return awaited(resolver, node, module, layer, scope)
    return None


def metaclass_instances(resolver: Any, record: Any) -> set[Any]:
    """The metaclass of a class record as an instance (what the class
    itself is): the first metaclass its order declares, else `type`."""
    registry = resolver.registry
    module = registry.module_at(record.loc)
    if module is None:
        return set()
    for owner, owner_scope in registry.mro(module, record.GetDefinedScopeName()):
        for layer, scope in owner.scope_layers(owner_scope):
            if scope.kind != CLASS or not scope.metaclass:
                continue
            node = resolver.parse(scope.metaclass.encode())
            parent = scope.parent or layer.model.scopes.get("")
            if node is None or parent is None:
                continue
            found = {resolver.instance_of(r) for r in resolver.eval_node(node, owner, layer, parent)
                     if r.kind == _K_CLASS}
            if found:
                return found
    return standard_instance(resolver, "builtins", "type")


def attribute(resolver: Any, record: Any, attr: str) -> set[Any] | None:
    """An attribute of a record that is no instance: of a proxy, of a
    function or method object, and a class's attribute from its metaclass
    (None: the resolver's own lookup answers)."""
    if superproxy.is_proxy(record):
        return superproxy.attribute(resolver, record, attr)
    if record.kind == _K_MODULE and attr in _MODULE_OBJECTS:
        # What every module object has besides its globals.
        return standard_instance(resolver, *_MODULE_OBJECTS[attr])
    if attr == "__class__" and record.kind in (_K_INSTANCE, _K_LITERAL):
        return class_of(resolver, record)
    if attr == "__dict__" and record.kind == _K_INSTANCE:
        # The instance dictionary a class statement gives its instances
        # (`object` itself has none, so no stub's class binds it).
        found: set[Any] = resolver.bind_self(
            resolver.class_attribute(record.loc, record.GetClassNameOfInstance(), attr, instance=True), record)
        return found or {resolver.literal("dict")}
    if record.kind in _DEFS:
        result: set[Any] = set()
        objects = function_object(resolver, record, bound=False)
        if record.kind == _K_METHOD and not is_builtin(resolver, record):
            # A bound method hands the attributes it lacks to its function.
            objects |= standard_instance(resolver, "types", "MethodType")
        for obj in objects:
            result |= resolver.class_attribute(obj.loc, obj.GetClassNameOfInstance(), attr, instance=True)
        return result
    return None


def class_of(resolver: Any, record: Any) -> set[Any]:
    """The class of an instance or of a literal (`obj.__class__`)."""
    if record.kind == _K_LITERAL:
        type_name = symbolinfo.UnpackLiteralInfo(record.ibytes)[0]
        instance = resolver._standard_class("builtins", type_name)
        if instance is None:
            return set()
        record = instance
    found: set[Any] = resolver._class_of(record)
    return found


def type_of(resolver: Any, records: set[Any]) -> set[Any]:
    """The classes of the objects `records` stand for (`type(obj)`)."""
    result: set[Any] = set()
    for record in records:
        if superproxy.is_proxy(record):
            result |= standard_class(resolver, "builtins", "super")
        elif record.kind in (_K_INSTANCE, _K_LITERAL):
            result |= class_of(resolver, record)
        elif record.kind in _DEFS:
            for obj in function_object(resolver, record, bound=False):
                result |= class_of(resolver, obj)
        elif record.kind == _K_CLASS:
            for meta in metaclass_instances(resolver, record):
                result |= class_of(resolver, meta)
        elif record.kind == _K_MODULE:
            result |= standard_class(resolver, "types", "ModuleType")
    return result


def standard_class(resolver: Any, module_name: str, class_name: str) -> set[Any]:
    """A standard class's record, as a set (empty when the stubs do not
    have it)."""
    found: set[Any] = set()
    for instance in standard_instance(resolver, module_name, class_name):
        found |= resolver._class_of(instance)
    return found


# Calls of builtins' functions and classes that make something of their own.
BUILTIN_CALLS = frozenset({"super", "type"})


def builtin_call(resolver: Any, node: ast.Call, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """`super(...)`: a proxy; `type(obj)`: the object's class; None for
    any other call (`type(name, bases, namespace)` makes a class the
    resolver answers as an instance of `type`)."""
    func = node.func
    name = func.id if type(func) is ast.Name else ""
    if name == "super":
        return superproxy.evaluate(resolver, node, module, layer, scope)
    if name == "type" and len(node.args) == 1 and not node.keywords and type(node.args[0]) is not ast.Starred:
        return type_of(resolver, resolver.eval_node(node.args[0], module, layer, scope))
    return None


def class_fallback(resolver: Any, record: Any, attr: str) -> set[Any]:
    """A class's attribute its order does not bind: its metaclass's."""
    result: set[Any] = set()
    for meta in metaclass_instances(resolver, record):
        result |= resolver.attribute(meta, attr)
    return result


def _is_bound_method(resolver: Any, target: str, module: Any, layer: Any, scope: Any) -> bool:
    """Whether the method the completed expression names is read through an
    instance (or is a classmethod read through its class)."""
    node = resolver.parse(target.encode("utf-8", "replace"))
    if type(node) is not ast.Attribute:
        return False
    for receiver in resolver.eval_node(node.value, module, layer, scope):
        if receiver.kind in (_K_INSTANCE, _K_LITERAL):
            return True
        if receiver.kind == _K_CLASS:
            for record in resolver.attribute(receiver, node.attr):
                _, function = _definition(resolver, record)
                if function is not None and function.is_classmethod:
                    return True
    return False


def completion_records(resolver: Any, records: set[Any], target: str, module: Any, layer: Any,
                       scope: Any) -> set[Any]:
    """The records whose attributes completing `target.` offers, for the
    records `target` evaluated to: a proxy's classes; a function, method
    or built-in function object instead of the definition; a class and its
    metaclass's instance."""
    result: set[Any] = set()
    bound: bool | None = None
    for record in records:
        if superproxy.is_proxy(record):
            result |= superproxy.expand(resolver, record)
        elif record.kind in _DEFS:
            if record.kind == _K_METHOD and bound is None:
                bound = _is_bound_method(resolver, target, module, layer, scope)
            objects = function_object(resolver, record, bound=record.kind == _K_METHOD and bool(bound))
            result |= objects if objects else {record}
        elif record.kind == _K_CLASS:
            result.add(record)
            result |= metaclass_instances(resolver, record)
        else:
            result.add(record)
    return result

