// RINEX observation files of any version: any bytes are read to the end or refused with a
// message naming the line; what reads converts to 3.02 and 2.11 (or is refused with a
// message), and the converted text reads back with the epochs the conversion reported.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "rinex/ObsConverter.h"
#include "rinex/ObsReader.h"
#include "core/Error.h"

#include <QBuffer>

using namespace Rinex;

namespace {

const QString LineMark = QStringLiteral(" 行目: ");

// Epochs (not events) in the text, or -1 when it does not read.
qint64 countEpochs(const QByteArray &text, int *major)
{
    QBuffer in;
    in.setData(text);
    in.open(QIODevice::ReadOnly);
    try {
        ObsReader reader(&in, QStringLiteral("fuzz"));
        *major = reader.readHeader().major();
        qint64 epochs = 0;
        ObsEpoch epoch;
        while (reader.next(&epoch)) {
            if (!epoch.isEvent())
                ++epochs;
        }
        return epochs;
    } catch (const Error &e) {
        FUZZ_CHECK(e.text().contains(LineMark));
        return -1;
    }
}

} // namespace

int fuzzRinexObs(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    int major = 0;
    const qint64 epochs = countEpochs(bytes, &major);
    if (epochs < 0 || major < 3)
        return 0;
    const QDateTime runTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (Target target : { Target::Rinex302, Target::Rinex211 }) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ObsConversionResult result;
        try {
            ObsReader reader(&in, QStringLiteral("fuzz"));
            result = ObsConverter(target, runTime).convert(reader, &out);
        } catch (const Error &e) {
            // Only "nothing the target can hold" may refuse what read.
            FUZZ_CHECK(e.text().contains(QStringLiteral("書ける観測種別がありません")));
            continue;
        }
        FUZZ_CHECK(result.epochs + result.epochsLeftOut == epochs);
        int backMajor = 0;
        FUZZ_CHECK(countEpochs(out.data(), &backMajor) == result.epochs);
        FUZZ_CHECK(backMajor == (target == Target::Rinex302 ? 3 : 2));
    }
    return 0;
}
