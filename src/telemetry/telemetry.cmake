# The broker publisher.
