#pragma once

#include <QTextStream>

#include <memory>

namespace Cli {

// kijun-cli's standard output and standard error as text. Where a stream is a terminal (a
// console window on Windows, whatever its code page) the text shows as the terminal shows
// text; redirected into a file or a pipe it is UTF-8 without a byte order mark, lines
// ending in LF, the same bytes on every platform.
class Console
{
public:
    Console();
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    QTextStream &out();
    QTextStream &err();

    // True when standard error is a terminal, where one progress line may be rewritten in
    // place; false for a file, a pipe or no stream at all.
    static bool errorIsTerminal();

private:
    struct Streams;
    std::unique_ptr<Streams> m_streams;
};

} // namespace Cli
