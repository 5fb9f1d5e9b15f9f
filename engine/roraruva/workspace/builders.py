"""Builders and name finders that share one is-defined support.

Making a `CCompletionsBuilder` or a `CSingleScopeNameFinder` the ordinary
way builds a new `_CIsDefinedSupport` with its 32 kind filters.  A
workspace makes one support and hands it to every builder and finder it
makes, through the classes' own state-restoring functions (the state tuple
lists every field, so nothing is left to a constructor).
"""

from __future__ import annotations

from roraruva import completionsbuilder

_BUILDER_CHECKSUM = 0x178F39C
_FINDER_CHECKSUM = 0x11206BF
# Looked up here: inside a class body the double underscore would be mangled.
_restore_builder = getattr(completionsbuilder, "__pyx_unpickle_CCompletionsBuilder")
_restore_finder = getattr(completionsbuilder, "__pyx_unpickle_CSingleScopeNameFinder")


class BuilderFactory:
    """Makes builders and finders for one engine, all sharing one support."""

    def __init__(self, engine):
        self.engine = engine
        self.is_defined = completionsbuilder._CIsDefinedSupport(engine, engine._fLocCache)

    def builder(self, *, for_attrib: bool, leaf_only: bool = False, keyword_args_only: bool = False,
                include_builtins: bool = False, visible_from=None, fully_scoped_dict: dict | None = None,
                resolved_dict: dict | None = None, incomplete_dict: dict | None = None):
        """A `CCompletionsBuilder` as `CCompletionsBuilder(engine, ...)` would make it."""
        state: tuple = (False, False, {},                       # the CDestroyable fields
                 {},                                     # _fCompletionsDict
                 self.engine, bool(for_attrib), fully_scoped_dict, bool(include_builtins),
                 False,                                  # _fIncludePosOnlyArgs
                 False,                                  # _fIncludeUsed
                 incomplete_dict, bool(keyword_args_only), self.is_defined, bool(leaf_only),
                 None,                                   # _fOnlyTheseNames
                 resolved_dict, True, visible_from)
        return _restore_builder(completionsbuilder.CCompletionsBuilder, _BUILDER_CHECKSUM, state)

    def name_finder(self):
        """A `CSingleScopeNameFinder` as `CSingleScopeNameFinder(engine)` would make it."""
        state = (False, False, {}, self.engine, True, True, True, self.is_defined, [None] * 256, set(),
                 set(), set(), set())
        return _restore_finder(completionsbuilder.CSingleScopeNameFinder, _FINDER_CHECKSUM, state)
