// Replaced by the start-up code.
