// Must not compile: package and texture do not know each other.
#include "texture/tex.h"
