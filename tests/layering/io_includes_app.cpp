// Must not compile: io sits below app.
#include "app/extractor.h"
