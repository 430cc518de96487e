// Must compile: the console reaches its own headers and those of io below.
#include "console/standard_streams.h"
#include "io/path_text.h"
