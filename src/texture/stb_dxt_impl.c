/* stb_dxt is a header library: its implementation is compiled here, from the
 * system's stb_dxt.h (Debian's libstb-dev), for the fast block encoder. Since
 * version 1.11 it keeps no state between calls, so blocks may be compressed
 * on several threads at once. */

#include <string.h>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>
