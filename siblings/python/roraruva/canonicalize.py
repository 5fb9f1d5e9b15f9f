"""Reduction of resolved-symbol sets to canonical records."""


class CResolvedReducer:
    """Reduces a set of resolved records."""
