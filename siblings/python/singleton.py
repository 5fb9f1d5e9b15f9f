"""Process-wide singletons (imported, not used, by the completions module)."""
