"""Small Python utilities (imported, not used, by the completions module)."""
