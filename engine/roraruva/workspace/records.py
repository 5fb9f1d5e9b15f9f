"""The resolved-symbol records the resolver makes (a module, a literal of a
builtin type, an instance of a class) and the record kinds it reads
(pure)."""

from __future__ import annotations

from roraruva import symbolinfo

from .loaded import Location

Record = symbolinfo.CSingleResolvedInfo

DEF_KINDS = frozenset(b"fmuc")
K_INSTANCE, K_CLASS, K_MODULE, K_LITERAL = ord("I"), ord("c"), ord("M"), ord("L")
K_FUNCTION, K_METHOD, K_UNBOUND = ord("f"), ord("m"), ord("u")
# The scope a `Self` record carries until a receiver is known (no scope name
# can be this).
SELF_SCOPE = "<Self>"


def module_record_at(loc: Location) -> Record:
    return Record(loc, K_MODULE, b":M" + loc.encode("utf-8", "surrogateescape"), "")


def literal_at(builtins_loc: Location, type_name: str, text: bytes | None = None) -> Record:
    """A literal of the builtin type `type_name`, with its text when short."""
    entry = b":L" + type_name.encode() + (b" " + text if text else b"")
    return Record(builtins_loc, K_LITERAL, entry, "")


def instance_of(class_record: Record) -> Record:
    scope: str = class_record.GetDefinedScopeName()  # type: ignore[assignment]  # a class record has one
    return Record(class_record.loc, K_INSTANCE, b":I" + scope.encode(), class_record.scope)


def defined_scope(record: Record) -> str:
    """The scope a definition record defines (a class's, a function's)."""
    scope: str = record.GetDefinedScopeName()  # type: ignore[assignment]  # None only for kinds never asked
    return scope


def class_of_instance(record: Record) -> str:
    """The class scope an instance record is an instance of."""
    scope: str = record.GetClassNameOfInstance()  # type: ignore[assignment]  # an instance record has one
    return scope


def binds(entries: list[bytes]) -> bool:
    """Whether a name's entries bind it (an assignment, an annotation, a
    parameter, a global or nonlocal declaration)."""
    for entry in entries:
        kind = entry[1:2]
        if kind in (b"s", b"h", b"A", b"G", b"N") or entry[:1] == b"=":
            return True
    return False


def has_other(items: list[bytes]) -> bool:
    """Whether a name's entries say more than a bare `:s` (a definition,
    import or another value)."""
    return any(e != b":s" and e[1:2] != b"g" for e in items)
