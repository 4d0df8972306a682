#pragma once

#include "download/DownloadRun.h"
#include "GzipMember.h"

#include "TestConfig.h"
#include "TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <zlib.h>

// Text that does not compress: every byte counts against the disk.
inline QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed | 1;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(0x21 + x % 90);
    }
    return bytes;
}

inline QStringList folderEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// A download run on its own, as the main window drives it: one marked station 相馬
// (940001) for 26 August 2010, time window 2, so the archives are 00012382.10o.gz and
// 00012382.10n.gz; a save folder in a temporary program folder; short time-outs.
struct DownloadHarness
{
    TestFolder folder;
    std::unique_ptr<DownloadRun> run;
    QStringList log; // "K|text", "R|text" or "G|text"
    QStringList errors; // texts of failed()
    qint64 elapsedMs = 0;

    explicit DownloadHarness(const QUrl &server, int stallSeconds = 1)
    {
        AppConfig config = TestConfig::loopback(folder.path(), server);
        config.transferStallSeconds = stallSeconds;
        run = std::make_unique<DownloadRun>(config);
        run->setPreflightPauseMs(0);
        QObject::connect(run.get(), &DownloadRun::logLine, [this](const QString &text, DownloadRun::LogColour c) {
            const char *tag = c == DownloadRun::LogColour::Red ? "R|"
                : c == DownloadRun::LogColour::Green           ? "G|"
                                                               : "K|";
            log.append(QString::fromLatin1(tag) + text);
        });
        QObject::connect(run.get(), &DownloadRun::failed, [this](const QString &text) { errors.append(text); });
    }

    QString saveFolder() const { return folder.file(QStringLiteral("GPS")); }

    // Starts a run and waits for its end; false when it did not end within timeoutMs.
    bool runToEnd(int timeoutMs = 60000)
    {
        log.clear();
        errors.clear();
        QElapsedTimer clock;
        clock.start();
        const DownloadRequest request = DownloadRequest::fixed({ { QStringLiteral("0001"), QStringLiteral("相馬") } },
            QDate(2010, 8, 26), 2, saveFolder(), DataSource { QStringLiteral("classic"), {}, {}, {}, false });
        if (!run->start(request))
            return false;
        const bool ended = QTest::qWaitFor([this] { return !run->isRunning(); }, timeoutMs);
        elapsedMs = clock.elapsed();
        return ended;
    }

    static QStringList advice()
    {
        return { QStringLiteral("G|インターネット上に指定"), QStringLiteral("G|のファイルがありません"),
            QStringLiteral("G|当日でなければ時間指定"), QStringLiteral("G|を０に指定して下さい。") };
    }
};

inline const QByteArray ObservationPath = "/data/GPS_products/2010/238/00012382.10o.gz";
inline const QByteArray NavigationPath = "/data/GPS_products/2010/238/00012382.10n.gz";
