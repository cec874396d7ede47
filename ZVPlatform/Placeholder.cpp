// Defines one global integer, initialised to zero, and no functions.
int zv_placeholder_symbol = 0;
