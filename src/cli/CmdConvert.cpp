#include "cli/Commands.h"

int Cli::convert(const QStringList &args, Streams io)
{
    Q_UNUSED(args);
    io.err << QStringLiteral("このコマンドはまだ使えません。\n");
    return Refused;
}
