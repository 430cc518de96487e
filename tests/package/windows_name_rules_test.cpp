// The Windows rules for stored names: what Windows would take for a device,
// a stream, a drive, a root or a parent, or would strip, is refused; names
// that only resemble these are not. The rules are checked on every platform.

#include <gtest/gtest.h>

#include <string>

#include "package/windows_name_rules.h"

namespace {

TEST(WindowsNameRules, DevicesStreamsDrivesRootsParentsAndStrippedEndsAreRefused)
{
    const char* const refused[] = {
        "CON", "con", "Con.txt", "nul.tar.gz", "a/aux", "a\\prn.png", "COM1", "lpt9.log", "conin$", "CONOUT$.txt",
        "CON .txt", "deep/dir/Nul",                                       // devices, any case, any element
        "a:b", "a.txt:stream", "a.txt::$DATA",                            // alternate data streams
        "C:x", "C:/x", "c:\\x",                                           // drives
        "\\\\server\\share\\x", "\\x", "/x", "//x",                      // UNC and roots
        "..\\x", "a\\..\\..\\x", "a\\..", "..",                           // parents behind backslashes
        "x.", "dir./x", "x ", "a/b /c", "...",                            // ends that Windows strips
    };
    for (const char* name : refused) EXPECT_TRUE(PKG::BreaksWindowsNameRules(name)) << name;
}

TEST(WindowsNameRules, NamesThatOnlyResembleThemPass)
{
    const char* const allowed[] = {
        "a.txt", "a/b/c.png", "a\\b\\c.png", "CONSOLE.txt", "icon.png", "xcon", "CON_x", "com10", "COM0", "lpt",
        "nul_", "a/./b", "./a", "a.b.c", ".hidden", "a b.txt", "a..b", "dir/", "\xff\xfe.txt",
    };
    for (const char* name : allowed) EXPECT_FALSE(PKG::BreaksWindowsNameRules(name)) << name;
}

}  // namespace
