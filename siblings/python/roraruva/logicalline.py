"""Logical source lines."""


class CLogicalLine:
    """One logical line of source text (physical lines joined)."""
