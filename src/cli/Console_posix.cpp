// A terminal of a POSIX system takes UTF-8 as it is; so do files and pipes.
#include "cli/Console.h"

#include <cstdio>
#include <unistd.h>

namespace Cli {

struct Console::Streams
{
    QTextStream out { stdout };
    QTextStream err { stderr };
};

Console::Console()
    : m_streams(std::make_unique<Streams>())
{
    m_streams->out.setEncoding(QStringConverter::Utf8);
    m_streams->err.setEncoding(QStringConverter::Utf8);
}

Console::~Console() = default;

QTextStream &Console::out() { return m_streams->out; }

QTextStream &Console::err() { return m_streams->err; }

bool Console::errorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

} // namespace Cli
