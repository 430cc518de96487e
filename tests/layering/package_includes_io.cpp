// Must compile: a layer reaches its own headers and those of the layer below.
#include "io/binary_reader.h"
#include "package/package_entry.h"
