"""Class orders: a class and its bases in method-resolution order, kept
per module; the modules an order reads become users of the class's
module in the store (a changed base drops the order)."""

from __future__ import annotations

from collections.abc import Callable

from .loaded import ClassRef, LoadedModule
from .store import ModuleStore

# Classes deeper than this in a chain of bases are not followed.
_MAX_DEPTH = 50


class ClassOrder:
    """Orders classes whose bases `bases` resolves ((module, class scope)
    pairs of a class's bases)."""

    def __init__(self, store: ModuleStore, bases: Callable[[LoadedModule, str], list[ClassRef]]):
        self.store = store
        self.bases = bases

    def mro(self, module: LoadedModule, scope_name: str) -> list[ClassRef]:
        """The class and its bases in method-resolution order, as (module,
        class scope) pairs; `object` last.  A base that cannot be resolved is
        left out, a class that reaches itself through its bases stops there,
        and bases without a consistent order fall back to depth-first order."""
        known = module.mros.get(scope_name)
        if known is not None:
            return known
        result = self._mro(module, scope_name, ())
        module.mros[scope_name] = result
        return result

    def _mro(self, module: LoadedModule, scope_name: str, visiting: tuple[ClassRef, ...]) -> list[ClassRef]:
        me = (module, scope_name)
        if me in visiting or len(visiting) > _MAX_DEPTH:
            return []
        known = module.mros.get(scope_name)
        if known is not None:
            return known
        visiting = visiting + (me,)
        bases = [b for b in self.bases(module, scope_name) if b not in visiting and b != me]
        sequences = [self._mro(b_module, b_scope, visiting) for b_module, b_scope in bases]
        sequences = [list(s) for s in sequences if s] + ([list(bases)] if bases else [])
        result = [me]
        pending = [list(s) for s in sequences]
        while pending:
            for seq in pending:
                head = seq[0]
                if not any(head in other[1:] for other in pending):
                    break
            else:
                # No consistent order: depth-first, each class once.
                for seq in sequences:
                    for item in seq:
                        if item not in result:
                            result.append(item)
                break
            if head not in result:
                result.append(head)
            for seq in pending:
                if seq[0] == head:
                    del seq[0]
            pending = [seq for seq in pending if seq]
        obj = (self.store.builtins(), "object")
        if me != obj:
            if obj in result:
                result.remove(obj)
            result.append(obj)
        if len(visiting) == 1:
            module.mros[scope_name] = result
            for owner, _ in result:
                self.store.used_by(owner, module)
        return result
