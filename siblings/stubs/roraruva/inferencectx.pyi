# Partial typed stub of roraruva.inferencectx (sibling layer).  Members not
# declared here read as Incomplete.

from _typeshed import Incomplete
from typing import final

from roraruva.inferenceengine import CInferenceEngine

@final
class CInferContext:
    def __init__(
        self,
        engine: CInferenceEngine | None = None,
        out_of_time: bool = False,
        reason_incomplete: object = None,
        isolated: int = 0,
        isolation_reasons: dict[Incomplete, Incomplete] | None = None,
    ) -> None: ...
    # Why inference stopped before it was finished, or None.
    fReasonIncomplete: Incomplete
    def SubContext(self, flag: int = 0) -> CInferContext: ...
    def OutOfTime(self) -> bool: ...
    def Done(self) -> None: ...
    # Published by roraruva.completionsbuilder when it is imported.
    def _CInferContext__Isolated(self, reason: object) -> bool: ...
    def __getattr__(self, name: str) -> Incomplete: ...

def __getattr__(name: str) -> Incomplete: ...
