// Keeps the test-helper library non-empty whatever helpers exist.
