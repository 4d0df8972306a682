#pragma once

#include <QStringList>
#include <QTextStream>

// The commands of kijun-cli. Each takes the arguments after its name and returns the
// process exit code: 0 everything done, 1 some files failed, 2 a usage, account or
// host-key problem. Output goes to out, messages for the user to err.
namespace Cli {

struct Streams
{
    QTextStream &out;
    QTextStream &err;
};

int fetch(const QStringList &args, Streams io);
int sources(const QStringList &args, Streams io);
int decode(const QStringList &args, Streams io);
int join(const QStringList &args, Streams io);
int convert(const QStringList &args, Streams io);
int nearest(const QStringList &args, Streams io);
int check(const QStringList &args, Streams io);
int list(const QStringList &args, Streams io);

// Exit codes.
constexpr int Done = 0;
constexpr int SomeFailed = 1;
constexpr int Refused = 2;

} // namespace Cli
