// Must not compile: io sits below the console.
#include "console/standard_streams.h"
