"""The workspace: fills the engine registry from Python source and stubs and
answers completions for real files."""
