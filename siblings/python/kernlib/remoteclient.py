"""Client side of the engine's remote calls (imported, not used, by the completions module)."""
