# Text taken as it is.
