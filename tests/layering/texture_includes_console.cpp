// Must not compile: the libraries below the app print nothing, so the
// console is beyond their reach.
#include "console/standard_streams.h"
