// RINEX navigation files of any version (the reader the join and the conversion share): any
// bytes are read to the end or refused with a message naming the line; what reads converts
// to 3.02 and to 2.11, and each converted file reads back with the records written to it.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "rinex/NavConverter.h"
#include "rinex/NavReader.h"
#include "core/Error.h"

#include <QBuffer>

#include <map>
#include <memory>

using namespace Rinex;

namespace {

const QString LineMark = QStringLiteral(" 行目: ");

// Records in the text, or -1 when it does not read.
qint64 countRecords(const QByteArray &text, int *major)
{
    QBuffer in;
    in.setData(text);
    in.open(QIODevice::ReadOnly);
    try {
        NavReader reader(&in, QStringLiteral("fuzz"));
        *major = reader.readHeader().major();
        qint64 records = 0;
        NavRecord record;
        while (reader.next(&record))
            ++records;
        return records;
    } catch (const Error &e) {
        FUZZ_CHECK(e.text().contains(LineMark));
        return -1;
    }
}

} // namespace

int fuzzRinexNav(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    int major = 0;
    const qint64 records = countRecords(bytes, &major);
    if (records < 0 || major < 3)
        return 0;
    const QDateTime runTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    NavReader reader(&in, QStringLiteral("fuzz"));
    const NavConversionResult to302 = NavConverter(runTime).to302(reader, &out);
    qint64 written = 0;
    for (qint64 n : to302.written)
        written += n;
    int backMajor = 0;
    FUZZ_CHECK(countRecords(out.data(), &backMajor) == written);
    FUZZ_CHECK(backMajor == 3);

    QBuffer in2;
    in2.setData(bytes);
    in2.open(QIODevice::ReadOnly);
    NavReader reader2(&in2, QStringLiteral("fuzz"));
    std::map<char, std::unique_ptr<QBuffer>> files;
    const NavConversionResult to211 = NavConverter(runTime).to211(reader2, [&](char system, const EpochTime &) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::WriteOnly);
        QIODevice *device = buffer.get();
        files[system] = std::move(buffer);
        return device;
    });
    for (const auto &[system, buffer] : files) {
        FUZZ_CHECK(countRecords(buffer->data(), &backMajor) == to211.written.value(system));
        FUZZ_CHECK(backMajor == 2);
    }
    return 0;
}
