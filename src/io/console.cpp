#include "io/console.h"

#include <iostream>

namespace PKG {
namespace {

class StreamConsole final : public Console {
public:
    void Out(std::string_view line) override { WriteLine(std::cout, line); }
    void Err(std::string_view line) override { WriteLine(std::cerr, line); }

private:
    static void WriteLine(std::ostream& stream, std::string_view line)
    {
        stream.write(line.data(), static_cast<std::streamsize>(line.size()));
        stream.put('\n');
        stream.flush();
    }
};

}  // namespace

Console& StandardConsole()
{
    static StreamConsole console;
    return console;
}

}  // namespace PKG
