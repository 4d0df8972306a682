// Build step: turns the station position list (code page 932) into the UTF-8 table the
// program embeds, one station a line: id, latitude, longitude, height, name, tab-separated.
// Converting at build time keeps the program free of a code-page decoder for its own data
// and fails the build, not the program, when a line cannot be read.
#include <QFile>
#include <QStringDecoder>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include "core/Cp932.h"
#endif

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: position-table-gen INPUT.pos OUTPUT.tsv\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "position-table-gen: cannot read %s\n", argv[1]);
        return 1;
    }
    // Qt knows code page 932 under different names depending on how it was built.
    QStringDecoder decoder;
    for (const char *name : { "windows-31j", "cp932", "Shift_JIS" }) {
        decoder = QStringDecoder(name);
        if (decoder.isValid())
            break;
    }
    const QByteArray bytes = in.readAll();
    QString text;
    if (decoder.isValid()) {
        text = decoder.decode(bytes);
        if (decoder.hasError()) {
            std::fprintf(stderr, "position-table-gen: %s is not code page 932 text\n", argv[1]);
            return 1;
        }
    } else {
#ifdef Q_OS_WIN
        // A Qt without ICU, as Qt's own Windows builds may be: Windows' conversion, the
        // measure of code page 932 anyway.
        text = Cp932::decode(bytes);
#else
        std::fprintf(stderr, "position-table-gen: this Qt has no code page 932 decoder\n");
        return 1;
#endif
    }

    QByteArray table;
    int lineNumber = 0;
    int stations = 0;
    for (const QString &raw : text.split(u'\n')) {
        ++lineNumber;
        const QString line = raw.simplified();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'%'))
            continue;
        const QStringList f = line.split(u' ');
        bool latOk = false;
        bool lonOk = false;
        bool hOk = false;
        f.value(0).toDouble(&latOk);
        f.value(1).toDouble(&lonOk);
        f.value(2).toDouble(&hOk);
        if (f.size() < 5 || !latOk || !lonOk || !hOk || f.at(3).size() != 4) {
            std::fprintf(stderr, "position-table-gen: %s:%d: unreadable station line\n", argv[1], lineNumber);
            return 1;
        }
        // A name may contain blanks; everything after the id is the name.
        const QString name = f.mid(4).join(u' ');
        table += (f.at(3) + u'\t' + f.at(0) + u'\t' + f.at(1) + u'\t' + f.at(2) + u'\t' + name + u'\n').toUtf8();
        ++stations;
    }
    if (stations == 0) {
        std::fprintf(stderr, "position-table-gen: %s holds no stations\n", argv[1]);
        return 1;
    }

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(table) != table.size() || !out.flush()) {
        std::fprintf(stderr, "position-table-gen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
