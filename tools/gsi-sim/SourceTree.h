#pragma once

#include "NamePatterns.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace GsiSim {

// The file tree GSI's SFTP service holds, written into a folder that a server (sshd,
// an FTP or HTTP server) then serves as its root:
//   gsi-sftp-4.01: data/GRJE_4.01/YYYY/DDD/ssssDDDh.YYd.gz (hourly Compact RINEX) and
//                  ssssDDDh.YYN.tar.gz (the hour's navigation file in a tar), h = a…x
//   gsi-sftp-3.02: data/GRJE_3.02/YYYY/DDD/ssssDDD0.YYo.gz and .YYn .YYg .YYl .YYq
//   gsi-sftp-2.11: data/GR_2.11/YYYY/DDD/ssssDDD0.YYo.gz and .YYn .YYg
// The daily files carry the simulator's RINEX 2.11 GPS files (the other constellations'
// navigation files repeat the GPS one): their format is not what the tests look at.
struct SourceTreeOptions
{
    QString folder;
    QStringList sources
        = { QStringLiteral("gsi-sftp-4.01"), QStringLiteral("gsi-sftp-3.02"), QStringLiteral("gsi-sftp-2.11") };
    QStringList stations; // four-character ids
    QList<QDate> days;
    NamePatterns missing; // file names (with .gz / .tar.gz) left out of the tree
};

// Writes the tree; returns the number of files written, or -1 with error set.
int writeSourceTree(const SourceTreeOptions &options, QString *error);

// The tree's path of one file relative to its root (no leading '/'), e.g.
// "data/GRJE_4.01/2026/105/0001105d.26d.gz". hour is 0…23 for gsi-sftp-4.01 and ignored
// otherwise; kind is "o" (or "d" for the hourly source), "N", "n", "g", ….
QString sourceTreePath(const QString &source, const QString &station, const QDate &day, int hour, const QString &kind);

// A gzip-compressed tar holding one member (any name, also a hostile one such as
// "../x"), as the hourly navigation files are served. Returns false with error set.
bool writeTarGz(
    const QString &path, const QString &memberName, const QByteArray &content, qint64 mtime, QString *error);

} // namespace GsiSim
