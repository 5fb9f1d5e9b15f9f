"""Objects that are no instances of the user's classes, as instances of the
classes the interpreter makes them from: functions and lambdas
(`types.FunctionType`, or what their decorators make), bound methods
(`MethodType`), built-in functions (`BuiltinFunctionType`), `None`
(`NoneType`), generator, coroutine and asynchronous generator objects,
the metaclass a class's own attributes come from (`type`), an object's
class (`obj.__class__`, `type(obj)`) and dictionary, a module object's
dictionary and `__spec__` (a ModuleSpec).  The classes are read from the stubs of `types` and
`builtins`, as literals are from `builtins`.
"""

from __future__ import annotations

import ast
from typing import Any

from roraruva import symbolinfo

from . import superproxy
from .access import Access
from .model import CLASS, FUNCTION

_K_INSTANCE, _K_CLASS, _K_LITERAL, _K_MODULE = ord("I"), ord("c"), ord("L"), ord("M")
_K_FUNCTION, _K_METHOD, _K_UNBOUND = ord("f"), ord("m"), ord("u")
_DEFS = (_K_FUNCTION, _K_METHOD, _K_UNBOUND)
# Decorators that leave a function a function (or that the resolver reads
# itself: properties, static and class methods).
_PLAIN_DECORATORS = frozenset({"staticmethod", "classmethod", "overload", "abstractmethod", "override", "final",
                               "property", "cached_property", "abstractproperty", "DynamicClassAttribute",
                               "wraps", "no_type_check", "contextmanager", "asynccontextmanager"})
# Where the classes of what a decorator is declared to return say nothing of
# the object it makes (`Callable[...]`, `Any`, `object`).
_TYPING_MODULES = frozenset({"typing", "typing_extensions", "collections.abc", "_collections_abc", "builtins"})
# The function a decorator is applied to: what matters of it is that it is one.
_FUNCTION_ARGUMENT = ast.Lambda(args=ast.arguments(posonlyargs=[], args=[], vararg=None, kwonlyargs=[],
                                                   kw_defaults=[], kwarg=None, defaults=[]),
                                body=ast.Constant(None))
# A module object's attributes that are no globals of its source, and their classes.
_MODULE_OBJECTS = {"__dict__": ("builtins", "dict"), "__spec__": ("importlib.machinery", "ModuleSpec")}


def standard_instance(engine: Access, module_name: str, class_name: str) -> set[Any]:
    """An instance of a standard class, as a set (empty when the stubs do
    not have the class)."""
    found = engine.standard_instance(module_name, class_name)
    return {found} if found is not None else set()


def _definition(engine: Access, record: Any) -> tuple[Any, Any]:
    """(module, function scope) of a definition record."""
    module = engine.module_at(record.loc)
    if module is None:
        return None, None
    return module, module.scope(record.GetDefinedScopeName())


def is_builtin(engine: Access, record: Any) -> bool:
    """Whether a definition is made by compiled code: one of builtins', or
    one that only the stub of a module with a source or a compiled
    layer declares (`re.Pattern.match`: the source takes the class from a
    compiled module).  A module known by its stub alone is taken for
    Python code."""
    module = engine.module_at(record.loc)
    if module is None:
        return False
    if module is engine.builtins():
        return True
    source = module.source
    if source is None:
        return module.live is not None
    return source.model.scopes.get(record.GetDefinedScopeName()) is None


def decorated_object(engine: Access, record: Any) -> set[Any]:
    """What the decorators of a definition make of it, where that is an
    instance of a class (`functools.cache`'s wrapper); empty when they leave
    a function, or what they make is not known.  A decorator is applied
    to the function as written (the model keeps `@d(...)` as `d`), the
    innermost first."""
    module, function = _definition(engine, record)
    if function is None or function.kind != FUNCTION:
        return set()
    decorators = [d for d in function.decorators if d.rpartition(".")[2] not in _PLAIN_DECORATORS
                  and not d.endswith((".setter", ".getter", ".deleter"))]
    if not decorators or len(decorators) != len(function.decorators):
        return set()
    layer = next((lay for lay, found in module.scope_layers(function.name) if found is function), None)
    parent = function.parent
    if layer is None or parent is None:
        return set()
    key = (module.loc, function.name)
    if key in engine.decorating:
        engine.note("decorator names its own function")
        return set()
    engine.decorating.add(key)
    try:
        made: set[Any] = set()
        argument: ast.expr = _FUNCTION_ARGUMENT
        for text in reversed(decorators):
            node = engine.parse(text.encode("utf-8", "replace"))
            if node is None:
                return set()
            call = ast.Call(func=node, args=[argument], keywords=[])
            made = {r for r in engine.eval_node(call, module, layer, parent)
                    if r.kind == _K_INSTANCE and _is_plain_class(engine, r)}
            if not made:
                return set()
            argument = call
        return made
    finally:
        engine.decorating.discard(key)


def _is_plain_class(engine: Access, record: Any) -> bool:
    """Whether an instance is of a class of its own, not of a typing device
    (`Callable[...]` names no class the object is made from)."""
    owner = engine.module_at(record.loc)
    return owner is not None and owner.name not in _TYPING_MODULES


def function_object(engine: Access, record: Any, bound: bool) -> set[Any]:
    """The object a definition record names: what its decorators make, a
    built-in function, a bound method (`bound`: read through an instance,
    or a classmethod) or a function."""
    made = decorated_object(engine, record)
    if made:
        return made
    _, function = _definition(engine, record)
    if function is not None and function.is_property:
        # Read through its class, a property is the descriptor itself.
        if any(d.rpartition(".")[2] == "cached_property" for d in function.decorators):
            return standard_instance(engine, "functools", "cached_property")
        return standard_instance(engine, "builtins", "property")
    if is_builtin(engine, record):
        return standard_instance(engine, "types", "BuiltinFunctionType")
    return standard_instance(engine, "types", "MethodType" if bound else "FunctionType")


def call_object(engine: Access, record: Any) -> set[Any] | None:
    """What calling a generator function or a coroutine function makes: a
    generator, coroutine or asynchronous generator object; None for any
    other callee, whose call the resolver answers.  A generator whose
    return annotation says what it is keeps the annotation."""
    if record.kind not in _DEFS:
        return None
    module = engine.module_at(record.loc)
    if module is None:
        return None
    scopes = [scope for _, scope in module.scope_layers(record.GetDefinedScopeName())]
    is_generator = any(scope.is_generator for scope in scopes)
    is_async = any(scope.is_async for scope in scopes)
    if is_async and not is_generator:
        return standard_instance(engine, "types", "CoroutineType")
    if not is_generator or any(entry.startswith(b":h") for scope in scopes
                               for entry in scope.entries_of("return") or ()):
        return None
    return standard_instance(engine, "types", "AsyncGeneratorType" if is_async else "GeneratorType")


def awaited(engine: Access, node: ast.Await, module: Any, layer: Any, scope: Any) -> set[Any]:
    """`await f(...)` of a coroutine function: what it returns."""
    value = node.value
    if type(value) is not ast.Call:
        engine.note("await of something not called here")
        return set()
    func = value.func
    if type(func) is ast.Attribute:
        # A method awaited through its receiver: `Self` in what it returns
        # is the receiver's class.
        pairs = [(record, receiver) for receiver in engine.eval_node(func.value, module, layer, scope)
                 for record in engine.attribute(receiver, func.attr)]
    else:
        pairs = [(record, None) for record in engine.eval_node(func, module, layer, scope)]
    result: set[Any] = set()
    for record, receiver in pairs:
        if record.kind in _DEFS:
            _, function = _definition(engine, record)
            if function is not None and function.is_async and not function.is_generator:
                returns = set(engine.returns_of(record))
                result |= engine.bind_self(returns, receiver) if receiver is not None else returns
    return result


def expression(engine: Access, node: ast.AST, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """Expressions whose value is such an object: `None`, `...`, a lambda,
    a generator expression, an `await`; None for any other."""
    if type(node) is ast.Constant:
        if node.value is None:
            return standard_instance(engine, "types", "NoneType")
        if node.value is Ellipsis:
            return standard_instance(engine, "builtins", "ellipsis")
        return None
    if type(node) is ast.Lambda:
        return standard_instance(engine, "types", "FunctionType")
    if type(node) is ast.GeneratorExp:
        return standard_instance(engine, "types", "GeneratorType")
    if type(node) is ast.Await:
        return awaited(engine, node, module, layer, scope)
    return None


def metaclass_instances(engine: Access, record: Any) -> set[Any]:
    """The metaclass of a class record as an instance (what the class
    itself is): the first metaclass its order declares, else `type`."""
    module = engine.module_at(record.loc)
    if module is None:
        return set()
    for owner, owner_scope in engine.mro(module, record.GetDefinedScopeName()):
        for layer, scope in owner.scope_layers(owner_scope):
            if scope.kind != CLASS or not scope.metaclass:
                continue
            node = engine.parse(scope.metaclass.encode())
            parent = scope.parent or layer.model.scopes.get("")
            if node is None or parent is None:
                continue
            found = {engine.instance_of(r) for r in engine.eval_node(node, owner, layer, parent)
                     if r.kind == _K_CLASS}
            if found:
                return found
    return standard_instance(engine, "builtins", "type")


def attribute(engine: Access, record: Any, attr: str) -> set[Any] | None:
    """An attribute the resolver's own lookup does not find: of a proxy, of
    a function or method object, of a module object, an object's class and
    dictionary, a class's attribute from its metaclass (None: the
    resolver's own lookup answers)."""
    if superproxy.is_proxy(record):
        return superproxy.attribute(engine, record, attr)
    if record.kind == _K_MODULE and attr in _MODULE_OBJECTS:
        # What every module object has besides its globals.
        return standard_instance(engine, *_MODULE_OBJECTS[attr])
    if attr == "__class__" and record.kind in (_K_INSTANCE, _K_LITERAL):
        return class_of(engine, record)
    if attr == "__dict__" and record.kind == _K_INSTANCE \
            and not binds(engine, record.loc, record.GetClassNameOfInstance(), attr, instance=True):
        # The instance dictionary a class statement gives its instances
        # (`object` itself has none, so no stub's class binds it).
        return {engine.literal("dict")}
    if record.kind == _K_CLASS and not binds(engine, record.loc, record.GetDefinedScopeName(), attr, instance=False):
        # What the class's order does not bind, its metaclass may.
        from_meta: set[Any] = set()
        for meta in metaclass_instances(engine, record):
            from_meta |= engine.attribute(meta, attr)
        return from_meta or None
    if record.kind in _DEFS:
        objects = list(function_object(engine, record, bound=False))
        if record.kind == _K_METHOD and not is_builtin(engine, record):
            # A bound method hands the attributes it lacks to its function.
            objects = list(standard_instance(engine, "types", "MethodType")) + objects
        for obj in objects:
            if binds(engine, obj.loc, obj.GetClassNameOfInstance(), attr, instance=True):
                return engine.attribute(obj, attr)
        engine.note(f"attribute {attr} not found")
        return set()
    return None


def binds(engine: Access, loc: Any, class_scope: str, attr: str, instance: bool) -> bool:
    """Whether a class or one in its order binds `attr` (on its instances
    too, with `instance`)."""
    module = engine.module_at(loc)
    if module is None:
        return False
    for owner, owner_scope in engine.mro(module, class_scope):
        tables = engine.tables(owner, owner_scope)
        if tables is None:
            continue
        names, inst = tables
        if attr in names or instance and inst is not None and attr in inst:
            return True
    return False


def class_of(engine: Access, record: Any) -> set[Any]:
    """The class of an instance or of a literal (`obj.__class__`)."""
    if record.kind == _K_LITERAL:
        type_name = symbolinfo.UnpackLiteralInfo(record.ibytes)[0]
        instance = engine.standard_instance("builtins", type_name)
        if instance is None:
            return set()
        record = instance
    found: set[Any] = engine.class_of(record)
    return found


def type_of(engine: Access, records: set[Any]) -> set[Any]:
    """The classes of the objects `records` stand for (`type(obj)`)."""
    result: set[Any] = set()
    for record in records:
        if superproxy.is_proxy(record):
            result |= standard_class(engine, "builtins", "super")
        elif record.kind in (_K_INSTANCE, _K_LITERAL):
            result |= class_of(engine, record)
        elif record.kind in _DEFS:
            for obj in function_object(engine, record, bound=False):
                result |= class_of(engine, obj)
        elif record.kind == _K_CLASS:
            for meta in metaclass_instances(engine, record):
                result |= class_of(engine, meta)
        elif record.kind == _K_MODULE:
            result |= standard_class(engine, "types", "ModuleType")
    return result


def standard_class(engine: Access, module_name: str, class_name: str) -> set[Any]:
    """A standard class's record, as a set (empty when the stubs do not
    have it)."""
    found: set[Any] = set()
    for instance in standard_instance(engine, module_name, class_name):
        found |= engine.class_of(instance)
    return found


# Calls of builtins' functions and classes that make something of their own.
BUILTIN_CALLS = frozenset({"super", "type"})


def builtin_call(engine: Access, node: ast.Call, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """`super(...)`: a proxy; `type(obj)`: the object's class; None for
    any other call (`type(name, bases, namespace)` makes a class the
    resolver answers as an instance of `type`)."""
    func = node.func
    name = func.id if type(func) is ast.Name else ""
    if name == "super":
        return superproxy.evaluate(engine, node, module, layer, scope)
    if name == "type" and len(node.args) == 1 and not node.keywords and type(node.args[0]) is not ast.Starred:
        return type_of(engine, engine.eval_node(node.args[0], module, layer, scope))
    return None


def _is_bound_method(engine: Access, target: str, module: Any, layer: Any, scope: Any) -> bool:
    """Whether the method the completed expression names is read through an
    instance (or is a classmethod read through its class)."""
    node = engine.parse(target.encode("utf-8", "replace"))
    if type(node) is not ast.Attribute:
        return False
    for receiver in engine.eval_node(node.value, module, layer, scope):
        if receiver.kind in (_K_INSTANCE, _K_LITERAL):
            return True
        if receiver.kind == _K_CLASS:
            for record in engine.attribute(receiver, node.attr):
                _, function = _definition(engine, record)
                if function is not None and function.is_classmethod:
                    return True
    return False


def completion_records(engine: Access, records: set[Any], target: str, module: Any, layer: Any,
                       scope: Any) -> set[Any]:
    """The records whose attributes completing `target.` offers, for the
    records `target` evaluated to: a proxy's classes; a function, method
    or built-in function object instead of the definition; a class and its
    metaclass's instance."""
    try:
        return _completion_records(engine, records, target, module, layer, scope)
    except RecursionError:
        engine.note("expression nested too deeply")
        return set(records)


def _completion_records(engine: Access, records: set[Any], target: str, module: Any, layer: Any,
                        scope: Any) -> set[Any]:
    result: set[Any] = set()
    bound: bool | None = None
    for record in records:
        if superproxy.is_proxy(record):
            result |= superproxy.expand(engine, record)
        elif record.kind in _DEFS:
            if record.kind == _K_METHOD and bound is None:
                bound = _is_bound_method(engine, target, module, layer, scope)
            objects = function_object(engine, record, bound=record.kind == _K_METHOD and bool(bound))
            result |= objects if objects else {record}
        elif record.kind == _K_CLASS:
            result.add(record)
            result |= metaclass_instances(engine, record)
        else:
            result.add(record)
    return result

