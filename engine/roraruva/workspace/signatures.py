"""Signature help: the signatures of the callee of the call around a cursor,
with the parameter the cursor's argument goes to.

The callee is resolved as completions resolve it (a class is called through
its `__init__`, else `__new__`; an instance through `__call__`), and each
definition record it resolves to gives one signature: the overloads of a
stub come one by one, in the stub's order.  A signature is read from the
record's compact text (`join(a,*p)`, `max(__iterable,*,key=,default)`),
which holds the parameters' names, stars and whether they have a default.

Which parameter is active (pure, `active_parameter`): the one named by the
keyword being written (`name=`), else **kwargs; else the positional
parameter at the argument's index, else *args for extra positional
arguments; else none.
"""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Any

from . import typingforms
from .cursor import CallSite

__all__ = ["Parameter", "Signature", "active_parameter", "active_signature", "parse_signature",
           "resolve_signatures"]

POSITIONAL, KEYWORD_ONLY, VAR_POSITIONAL, VAR_KEYWORD = "positional", "keyword-only", "*args", "**kwargs"

# Record kinds (the info bytes' kind letters).
_CLASS, _FUNCTION, _METHOD, _UNBOUND, _INSTANCE = (ord(kind) for kind in "cfmuI")


@dataclass(frozen=True)
class Parameter:
    """One parameter as a signature shows it."""

    name: str  # as a keyword argument names it ("key"; "args" for *args)
    label: str  # as shown: "key=...", "*args", "**kwargs", "iterable"
    kind: str  # POSITIONAL, KEYWORD_ONLY, VAR_POSITIONAL or VAR_KEYWORD
    positional_only: bool = False
    documentation: str | None = None


@dataclass(frozen=True)
class Signature:
    """One signature of a callee (one per overload)."""

    label: str  # "max(iterable, *, key=..., default)"
    parameters: tuple[Parameter, ...]
    active_parameter: int | None  # index into `parameters`; None when no parameter takes the argument
    documentation: str | None = None

    @property
    def parameter_labels(self) -> list[tuple[str, str | None]]:
        """(label, documentation) of each parameter."""
        return [(parameter.label, parameter.documentation) for parameter in self.parameters]


def _split_parameters(text: str) -> list[str]:
    """The comma-separated parts of a parameter list, commas in brackets kept."""
    parts, depth, start = [], 0, 0
    for index, ch in enumerate(text):
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth = max(depth - 1, 0)
        elif ch == "," and depth == 0:
            parts.append(text[start:index].strip())
            start = index + 1
    parts.append(text[start:].strip())
    return [part for part in parts if part]


def parse_signature(compact: str, *, bound: bool = False, name: str | None = None) -> tuple[str, tuple[Parameter, ...]]:
    """(label, parameters) of a record's compact signature text
    (`f(a,b=,*args,c,d=,**kw)`).  `bound`: the first parameter (self, cls)
    is supplied by the call and left out.  `name` replaces the function's
    name in the label (a class called through its `__init__`)."""
    own_name, _, rest = compact.partition("(")
    inner = rest[:-1] if rest.endswith(")") else rest
    parts = _split_parameters(inner)
    if bound and parts and not parts[0].startswith("*") and parts[0] != "/":
        parts = parts[1:]
    shown: list[str] = []
    parameters: list[Parameter] = []
    keyword_only = False
    positional_only_end = None
    for part in parts:
        if part == "/":
            positional_only_end = len(parameters)
            shown.append(part)
            continue
        if part == "*":
            keyword_only = True
            shown.append(part)
            continue
        if part.startswith("**"):
            parameter = Parameter(part[2:], part, VAR_KEYWORD)
        elif part.startswith("*"):
            keyword_only = True
            parameter = Parameter(part[1:], part, VAR_POSITIONAL)
        else:
            has_default = part.endswith("=")
            bare = part.rstrip("=").strip()
            # A stub's `__name` is positional-only by the older convention.
            private = bare.startswith("__") and not bare.endswith("__")
            shown_name = bare[2:] if private else bare
            label = f"{shown_name}=..." if has_default else shown_name
            parameter = Parameter(shown_name, label, KEYWORD_ONLY if keyword_only else POSITIONAL,
                                  positional_only=private and not keyword_only)
        parameters.append(parameter)
        shown.append(parameter.label)
    if positional_only_end is not None:
        parameters = [Parameter(p.name, p.label, p.kind, True, p.documentation) if i < positional_only_end else p
                      for i, p in enumerate(parameters)]
    return f"{name or own_name}({', '.join(shown)})", tuple(parameters)


def active_parameter(parameters: tuple[Parameter, ...], argument: int, keyword: str | None) -> int | None:
    """Index of the parameter that takes the call's argument number
    `argument` (0-based), or the keyword argument `keyword`; None when no
    parameter takes it."""
    if keyword is not None:
        for index, parameter in enumerate(parameters):
            if parameter.name == keyword and parameter.kind in (POSITIONAL, KEYWORD_ONLY) \
                    and not parameter.positional_only:
                return index
        for index, parameter in enumerate(parameters):
            if parameter.kind == VAR_KEYWORD:
                return index
        return None
    positional = [index for index, parameter in enumerate(parameters) if parameter.kind == POSITIONAL]
    if argument < len(positional):
        return positional[argument]
    for index, parameter in enumerate(parameters):
        if parameter.kind == VAR_POSITIONAL:
            return index
    return None


def active_signature(signatures: list[Signature]) -> int:
    """Index of the first signature that has a parameter for the argument
    being written (0 when none has)."""
    for index, signature in enumerate(signatures):
        if signature.active_parameter is not None:
            return index
    return 0


# ---- the callee's records -------------------------------------------------------------------


def _definition_order(registry: Any, record: Any) -> int:
    """Where the record's entry stands among its name's entries in its own
    file (the order of a stub's overloads); large when not known."""
    module = registry.by_loc.get(record.loc)
    compact = record.ibytes
    name = compact[2:].partition(b"(")[0].decode("utf-8", "replace")
    if module is None:
        return 1 << 30
    for layer in module.layers():
        if layer.loc != record.loc:
            continue
        scope = layer.model.scopes.get(record.scope or "")
        entries = scope.entries_of(name) if scope is not None else None
        if entries and compact in entries:
            return int(entries.index(compact))
    return 1 << 30


def _callables(resolver: Any, site: CallSite, module: Any, layer: Any,
               scope: Any) -> list[tuple[Any, bool, str | None]]:
    """(definition record, whether its first parameter is bound, the name the
    label shows) for each thing the callee resolves to."""
    found: list[tuple[Any, bool, str | None]] = []
    callee = site.callee
    receiver_is_class: bool | None = None
    for record in resolver.evaluate(callee.encode("utf-8", "replace"), module, layer, scope):
        kind = record.kind
        if kind == _CLASS:
            class_name = callee.rpartition(".")[2] or None
            generated = typingforms.constructor_signature(resolver, record)     # hook: dataclasses, named tuples
            if generated is not None:
                found.append((generated, False, class_name))
                continue
            methods: set[Any] = set()
            for method in ("__init__", "__new__"):
                methods.update(r for r in resolver.class_attribute(
                    record.loc, record.GetDefinedScopeName(), method, instance=False)
                    if r.kind in (_METHOD, _FUNCTION) and r.scope != "object")
                if methods:
                    break
            if methods:
                found.extend((method_record, True, class_name) for method_record in methods)
            else:
                found.append((None, False, class_name))     # object's: no parameters
        elif kind == _METHOD or kind == _UNBOUND:
            # Bound unless reached through the class itself (`C.m(obj, ...)`);
            # a classmethod (first parameter cls) is bound either way.
            if receiver_is_class is None:
                receiver, dot, _ = callee.rpartition(".")
                receivers = resolver.evaluate(receiver.encode("utf-8", "replace"), module, layer, scope) \
                    if dot else set()
                receiver_is_class = bool(receivers) and all(r.kind == _CLASS for r in receivers)
            first = record.ibytes[2:].partition(b"(")[2].partition(b",")[0].rstrip(b")")
            found.append((record, not receiver_is_class or first == b"cls", None))
        elif kind == _FUNCTION:
            found.append((record, False, None))
        elif kind == _INSTANCE:
            found.extend((r, True, None) for r in resolver.attribute(record, "__call__")
                         if r.kind in (_METHOD, _FUNCTION, _UNBOUND))
    return found


def resolve_signatures(resolver: Any, registry: Any, site: CallSite, module: Any, layer: Any,
                       scope: Any) -> list[Signature]:
    """The signatures of the call at `site`, one per overload: a stub's
    overloads in the stub's order; where a stub and the source both define
    the callee, the stub's (the declared ones).  Each carries the parameter
    the cursor's argument goes to; labels that come twice are listed once."""
    callables = _callables(resolver, site, module, layer, scope)
    if any(record is not None and is_stub_location(record.loc) for record, _, _ in callables):
        callables = [entry for entry in callables if entry[0] is None or is_stub_location(entry[0].loc)]
    callables.sort(key=lambda entry: (str(entry[0].loc), _definition_order(registry, entry[0]))
                   if entry[0] is not None else ("", 0))
    signatures: list[Signature] = []
    seen: set[str] = set()
    for record, bound, name in callables:
        parameters: tuple[Parameter, ...] = ()
        if record is None:
            label = f"{name}()"
        else:
            compact = record.ibytes
            if compact[:1] != b":" or compact[1:2] not in (b"f", b"m", b"u"):
                continue
            label, parameters = parse_signature(compact[2:].decode("utf-8", "replace"), bound=bound, name=name)
        if label in seen:
            continue
        seen.add(label)
        signatures.append(Signature(label, parameters, active_parameter(parameters, site.argument, site.keyword)))
    return signatures


def is_stub_location(loc: object) -> bool:
    """Whether a record's location is a stub file."""
    return os.path.splitext(str(loc))[1] == ".pyi"
