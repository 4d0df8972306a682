// A Windows console shows bytes in its code page (932 on a Japanese system, 437 or 65001
// elsewhere), so UTF-8 written to it as bytes would be garbled; text for a console goes to
// it as UTF-16 through WriteConsoleW, which shows it whatever the code page. A stream
// redirected into a file or a pipe (cmd's > and >>, a scheduled task's log, a script) gets
// UTF-8 in binary mode: the C runtime's text mode would turn every LF into CR LF.
//
// PowerShell reads a program's output as text in [Console]::OutputEncoding (the console's
// code page) before it stores or passes it on; docs/schedule.md says how to have it read
// UTF-8.
#include "cli/Console.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>

namespace Cli {

namespace {

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The UTF-8 that QTextStream writes, shown on the console as the text it stands for.
class ConsoleDevice : public QIODevice
{
public:
    explicit ConsoleDevice(HANDLE handle)
        : m_handle(handle)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        // Stateful: a character cut between two writes comes out whole with the second.
        const QString text = m_decoder.decode(QByteArrayView(data, size));
        const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            DWORD piece = DWORD(qMin<qsizetype>(left, 8192));
            if (piece < left && QChar::isHighSurrogate(units[piece - 1]))
                --piece; // a pair stays in one call
            DWORD written = 0;
            if (!WriteConsoleW(m_handle, units, piece, &written, nullptr) || written == 0)
                return -1;
            units += written;
            left -= written;
        }
        return size;
    }

private:
    HANDLE m_handle;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
};

// One standard stream: the console's device, or the C runtime's stream in binary mode.
struct Stream
{
    Stream(FILE *file, DWORD which)
    {
        const HANDLE handle = GetStdHandle(which);
        if (isConsole(handle)) {
            device = std::make_unique<ConsoleDevice>(handle);
        } else {
            if (_fileno(file) >= 0)
                _setmode(_fileno(file), _O_BINARY);
            auto stdio = std::make_unique<QFile>();
            stdio->open(file, QIODevice::WriteOnly);
            device = std::move(stdio);
        }
        text.setDevice(device.get());
        text.setEncoding(QStringConverter::Utf8);
    }

    std::unique_ptr<QIODevice> device;
    QTextStream text; // flushed into the device before the device goes
};

} // namespace

struct Console::Streams
{
    Stream out { stdout, STD_OUTPUT_HANDLE };
    Stream err { stderr, STD_ERROR_HANDLE };
};

Console::Console()
    : m_streams(std::make_unique<Streams>())
{
}

Console::~Console() = default;

QTextStream &Console::out() { return m_streams->out.text; }

QTextStream &Console::err() { return m_streams->err.text; }

bool Console::errorIsTerminal() { return isConsole(GetStdHandle(STD_ERROR_HANDLE)); }

} // namespace Cli
