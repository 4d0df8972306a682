// The one gzip inflater, fed as a download feeds it: input in pieces of any size, output
// drained into buffers of any size. Built twice, once with the program's engine and once
// with zlib (KIJUN_GZIP_ENGINE names which), so both hold to one rule.
#include "GzipMember.h"

#include "core/GzipInflater.h"

#include <QFile>
#include <QTest>

#include <zlib.h>

class TestGzipInflater : public QObject
{
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
    void damaged_data();
    void damaged();
};

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(KIJUN_REAL_FIXTURES "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Result
{
    QByteArray content;
    bool damaged = false;
    bool complete = false;
    int members = 0;
};

// Feeds input in pieces of inStep bytes and drains into buffers of outStep bytes, as the
// SFTP worker and the file reader do: inflate until the inflater asks for more input.
Result inflateAll(const QByteArray &input, qsizetype inStep, qsizetype outStep)
{
    Result result;
    GzipInflater inflater;
    QByteArray buffer(outStep, Qt::Uninitialized);
    for (qsizetype at = 0; at < input.size(); at += inStep) {
        // Each piece lives only until the inflater asks for the next, as a network buffer does.
        const QByteArray piece = input.mid(at, inStep);
        inflater.setInput(piece.constData(), piece.size());
        while (!inflater.needsInput()) {
            const qint64 n = inflater.inflate(buffer.data(), buffer.size());
            if (n < 0) {
                result.damaged = true;
                return result;
            }
            result.content += buffer.left(n);
        }
    }
    result.damaged = inflater.damaged();
    result.complete = inflater.complete();
    result.members = inflater.members();
    return result;
}

// A member with every optional header field (extra, name, comment, header CRC), as few
// writers make them but a server may serve them.
QByteArray fullHeaderMember(const QByteArray &data, bool goodHeaderCrc = true)
{
    QByteArray header("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
    header += QByteArray("\x04\0ab\0\x01", 6); // extra field of four bytes
    header += QByteArray("07590920.05o\0", 13);
    header += QByteArray("a comment\0", 10);
    const uLong headerCrc
        = crc32(0, reinterpret_cast<const Bytef *>(header.constData()), uInt(header.size())) ^ (goodHeaderCrc ? 0 : 1);
    header += char(headerCrc & 0xff);
    header += char((headerCrc >> 8) & 0xff);

    z_stream zs {};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray raw(qsizetype(deflateBound(&zs, uLong(data.size()))) + 64, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(raw.data());
    zs.avail_out = uInt(raw.size());
    deflate(&zs, Z_FINISH);
    raw.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);

    QByteArray trailer;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    for (const uLong value : { crc, uLong(data.size()) }) {
        for (int i = 0; i < 4; ++i)
            trailer += char((value >> (8 * i)) & 0xff);
    }
    return header + raw + trailer;
}

} // namespace

void TestGzipInflater::pieces_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("members");
    QTest::addColumn<qsizetype>("inStep");
    QTest::addColumn<qsizetype>("outStep");

    // Files written by gzip(1) itself, not by this program's zlib.
    const QByteArray nav = fixture("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz");
    const QByteArray brdc = fixture("rinex4/BRD400DLR_S_20230710000_01D_MN.rnx.gz");
    QVERIFY(!nav.isEmpty() && !brdc.isEmpty());
    const Result navText = inflateAll(nav, nav.size(), 1 << 20);
    const Result brdcText = inflateAll(brdc, brdc.size(), 1 << 20);
    QVERIFY(navText.complete && brdcText.complete);
    QVERIFY(navText.content.startsWith("     4.0"));

    const QByteArray obs = fixture("07590920.05o");
    QVERIFY(!obs.isEmpty());
    const QByteArray first = gzipMember(obs.left(obs.size() / 2));
    const QByteArray second = gzipMember(obs.mid(obs.size() / 2), 1);
    const QByteArray stored = gzipMember(obs.left(5000), 0); // stored blocks, no compression
    const QByteArray tiny = gzipMember("x");

    struct Case
    {
        const char *name;
        QByteArray input;
        QByteArray content;
        int members;
    };
    const Case cases[] = {
        { "gzip(1) navigation", nav, navText.content, 1 },
        { "gzip(1) daily navigation", brdc, brdcText.content, 1 },
        { "two members", first + second, obs, 2 },
        { "stored blocks", stored, obs.left(5000), 1 },
        { "members of one byte", tiny + tiny + tiny, "xxx", 3 },
        { "zero padding after a member", first + second + QByteArray(700, 0), obs, 2 },
        { "padding between members", first + QByteArray(3, 0) + second, obs, 2 },
        { "gzip(1) file then another", nav + first, navText.content + obs.left(obs.size() / 2), 2 },
        { "every header field", fullHeaderMember(obs) + fullHeaderMember("x"), obs + "x", 2 },
    };
    // Pieces of one byte, of a few bytes (a member's end falls inside a piece and across
    // pieces), of a network read, and the whole at once; small and large output buffers.
    const QList<QPair<qsizetype, qsizetype>> steps { { 1, 64 << 10 }, { 7, 100 }, { 30000, 64 << 10 }, { 30000, 1 },
        { 1 << 24, 64 << 10 }, { 1 << 24, 4093 } };
    for (const Case &c : cases) {
        for (const auto &[in, out] : steps) {
            if (in == 1 && c.input.size() > 200000)
                continue; // byte by byte is slow; the small inputs cover it
            QTest::addRow("%s, in %lld, out %lld", c.name, qint64(in), qint64(out))
                << c.input << c.content << c.members << in << out;
        }
    }
}

void TestGzipInflater::pieces()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, content);
    QFETCH(int, members);
    QFETCH(qsizetype, inStep);
    QFETCH(qsizetype, outStep);
    const Result result = inflateAll(input, inStep, outStep);
    QVERIFY(!result.damaged);
    QVERIFY(result.complete);
    QCOMPARE(result.members, members);
    QCOMPARE(result.content.size(), content.size());
    QVERIFY(result.content == content);
}

void TestGzipInflater::damaged_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("damaged"); // false: only short of its end

    const QByteArray obs = fixture("07590920.05o");
    const QByteArray member = gzipMember(obs);
    QVERIFY(!member.isEmpty());
    QByteArray badCrc = member;
    badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 0x01);
    QByteArray badLength = member;
    badLength[badLength.size() - 1] = char(badLength[badLength.size() - 1] ^ 0x01);
    QByteArray badData = member;
    badData[member.size() / 2] = char(badData[member.size() / 2] ^ 0x55);

    QTest::newRow("not gzip") << QByteArray("RINEX text, not gzip") << true;
    QTest::newRow("wrong header CRC") << fullHeaderMember(obs, false) << true;
    QTest::newRow("wrong CRC in the trailer") << badCrc << true;
    QTest::newRow("wrong length in the trailer") << badLength << true;
    QTest::newRow("damaged data") << badData << true;
    QTest::newRow("garbage after a member") << member + "junk" << true;
    QTest::newRow("cut inside the data") << member.left(member.size() / 2) << false;
    QTest::newRow("cut inside the trailer") << member.left(member.size() - 3) << false;
    QTest::newRow("cut in a second member's header") << member + member.left(5) << false;
}

void TestGzipInflater::damaged()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, damaged);
    for (const qsizetype in : { qsizetype(7), qsizetype(30000), input.size() }) {
        const Result result = inflateAll(input, in, 64 << 10);
        QCOMPARE(result.damaged, damaged);
        QVERIFY(!result.complete); // never taken for a whole file
    }
}

QTEST_APPLESS_MAIN(TestGzipInflater)
#include "tst_gzipinflater.moc"
