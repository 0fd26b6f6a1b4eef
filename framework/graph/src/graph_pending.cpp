// Members whose behaviour is built with the graph's connect-and-render,
// dump, file, seeking, position and frame-step work. Until then they refuse.
#include "graph.h"







