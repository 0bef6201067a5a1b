# Photometry of I-V-L sweeps and the reader of saved sweep files.
