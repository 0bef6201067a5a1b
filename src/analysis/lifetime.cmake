# Lifetime figures, the decay fit and the reader of saved pixel files.
