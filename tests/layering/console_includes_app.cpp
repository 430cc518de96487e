// Must not compile: the console sits below the app.
#include "app/extractor.h"
