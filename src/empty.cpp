// Keeps the library targets non-empty while a subsystem has no sources yet.
