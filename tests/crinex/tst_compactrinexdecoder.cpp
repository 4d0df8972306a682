#include "crinex/CompactRinexDecoder.h"
#include "shell/Error.h"
#include "GzipMember.h"
#include "TestFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QString realFixture(const QString &name)
{
    return QStringLiteral(KIJUN_SHARED_FIXTURES "/real/") + name;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Decodes bytes in memory; the error text when the decoder refuses them.
QByteArray decodeBytes(const QByteArray &compact, QString *error = nullptr,
    CompactRinexDecoder::Summary *summary = nullptr)
{
    QBuffer in;
    in.setData(compact);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        const CompactRinexDecoder::Summary s = CompactRinexDecoder::decode(in, out);
        if (summary)
            *summary = s;
    } catch (const Error &e) {
        if (error)
            *error = e.text();
        return {};
    }
    return out.data();
}

} // namespace

class TestCompactRinexDecoder : public QObject
{
    Q_OBJECT

private slots:
    void realPairs_data();
    void realPairs();
};

void TestCompactRinexDecoder::realPairs_data()
{
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("plain");
    QTest::newRow("1.0 with 22 types") << "crinex/AJAC3550.21D" << "crinex/AJAC3550.21O";
    QTest::newRow("1.0 arcs starting and ending") << "crinex/delf0010.21d" << "crinex/delf0010.21o";
    QTest::newRow("3.0 short name") << "crinex/pdel0010.21d" << "crinex/pdel0010.21o";
    QTest::newRow("3.0 multi-GNSS") << "crinex/ACOR00ESP_R_20213550000_01D_30S_MO.crx"
                                    << "crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx";
}

void TestCompactRinexDecoder::realPairs()
{
    QFETCH(QString, compact);
    QFETCH(QString, plain);
    const QByteArray expected = readAll(realFixture(plain));
    QVERIFY(!expected.isEmpty());
    QString error;
    const QByteArray decoded = decodeBytes(readAll(realFixture(compact)), &error);
    QCOMPARE(error, QString());
    if (decoded != expected) {
        const QList<QByteArray> a = decoded.split('\n');
        const QList<QByteArray> b = expected.split('\n');
        for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
            if (a[i] != b[i])
                QFAIL(qPrintable(QStringLiteral("line %1:\n got [%2]\nwant [%3]")
                                     .arg(i + 1)
                                     .arg(QString::fromLatin1(a[i]), QString::fromLatin1(b[i]))));
        }
        QCOMPARE(a.size(), b.size());
    }
}

QTEST_GUILESS_MAIN(TestCompactRinexDecoder)
#include "tst_compactrinexdecoder.moc"
