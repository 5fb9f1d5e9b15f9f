"""Builders and name finders that share one is-defined support.

Making a `CCompletionsBuilder` or a `CSingleScopeNameFinder` without a
support builds a new `_CIsDefinedSupport` with its 32 kind filters.  A
workspace makes one support and hands it to every builder and finder it
makes, through the constructors' keyword-only `is_defined_support`.
"""

from __future__ import annotations

from typing import Any

from roraruva import completionsbuilder
from roraruva.completionsbuilder import CCompletionsBuilder, CSingleScopeNameFinder
from roraruva.inferenceengine import CInferenceEngine
from roraruva.symbolinfo import CFullyScopedName, CSingleResolvedInfo


class BuilderFactory:
    """Makes builders and finders for one engine, all sharing one support."""

    def __init__(self, engine: CInferenceEngine) -> None:
        self.engine = engine
        self.is_defined = completionsbuilder._CIsDefinedSupport(engine, engine._fLocCache)

    def builder(self, *, for_attrib: bool, leaf_only: bool = False, keyword_args_only: bool = False,
                include_builtins: bool = False, visible_from: CFullyScopedName | None = None,
                fully_scoped_dict: dict[str, CFullyScopedName] | None = None,
                resolved_dict: dict[str, set[CSingleResolvedInfo]] | None = None,
                incomplete_dict: dict[str, Any] | None = None) -> CCompletionsBuilder:
        """A `CCompletionsBuilder` over the workspace's engine and shared support."""
        return CCompletionsBuilder(
            self.engine, visible_from=visible_from, for_attrib=for_attrib, leaf_only=leaf_only,
            invocation_keyword_args_only=keyword_args_only, include_builtins=include_builtins,
            fully_scoped_dict=fully_scoped_dict, resolved_dict=resolved_dict,
            incomplete_dict=incomplete_dict, is_defined_support=self.is_defined)

    def name_finder(self) -> CSingleScopeNameFinder:
        """A `CSingleScopeNameFinder` over the workspace's engine and shared support."""
        return CSingleScopeNameFinder(self.engine, is_defined_support=self.is_defined)
