// Defines a single global int, initialised to zero, and no functions.
int zv_utility_placeholder_symbol = 0;
