// Must not compile: package and texture do not know each other.
#include "package/package_entry.h"
