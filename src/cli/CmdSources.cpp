#include "cli/Commands.h"

int Cli::sources(const QStringList &args, Streams io)
{
    Q_UNUSED(args);
    io.err << QStringLiteral("このコマンドはまだ使えません。\n");
    return Refused;
}
