#pragma once

#include <cstddef>

namespace PKG {

// One output file as the system holds it open, written without a buffer of
// our own: every call goes straight to the system. OutputTree makes them, one
// form per platform; FileWriter is the only user.
class OutputFile {
public:
    virtual ~OutputFile() = default;

    // Writes all count bytes; false when the system took fewer.
    virtual bool Write(const char* bytes, std::size_t count) = 0;
    // Closes the file; false when the close reported an error.
    virtual bool Close() = 0;
    // Removes the file from the directory it was created in, without
    // following anything that may have taken its place.
    virtual void Remove() = 0;
};

}  // namespace PKG
