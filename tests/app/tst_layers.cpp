// The layers of src/: every #include of a source file against the table of allowed folder
// to folder includes in src/layers.txt, and the table itself against circles.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// KIJUN_SOURCE_DIR must be a string literal, since it is joined to "/src" at compile time. The
// path has to go on ending in "src": includesFollowTheTable counts back three characters from its
// end to shorten file names.
const QString SourceRoot = QStringLiteral(KIJUN_SOURCE_DIR "/src");

// layers.txt as read, with its faults gathered in errors instead of ending the read, so one run
// reports them together.
struct Table
{
    QStringList order; // bottom up
    // The folders each folder may include. Its own name is not needed there, as
    // includesFollowTheTable lets a folder include itself.
    QMap<QString, QStringList> allowed;
    QStringList errors;
};

// Reads one "folder: folders" line at a time. Only tableHasEveryFolderAndNoCircle looks at the
// errors; includesFollowTheTable uses whatever could be read.
Table readTable()
{
    Table table;
    QFile file(SourceRoot + u"/layers.txt"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        table.errors << u"src/layers.txt cannot be read"_s;
        return table;
    }
    int number = 0;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // Blank and comment lines count too, so that the number in a message is the line an editor
        // shows.
        ++number;
        const QString line = QString::fromUtf8(raw).section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(u':');
        // Without a colon the index is -1 and left() returns the whole line, so the test below
        // must look at the index as well as at the name.
        const QString folder = line.left(colon).trimmed();
        if (colon < 0 || folder.isEmpty()) {
            table.errors << u"layers.txt:%1: not \"folder: folders\""_s.arg(number);
            continue;
        }
        // Nothing after the colon gives an empty list: a folder that may include only itself.
        const QStringList targets = line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts);
        for (const QString &target : targets) {
            // Only a folder listed above may be included: the table cannot hold a circle.
            if (!table.order.contains(target))
                table.errors << u"layers.txt:%1: %2 may include %3, which is not listed above it"_s.arg(number).arg(
                    folder, target);
        }
        if (table.allowed.contains(folder))
            table.errors << u"layers.txt:%1: %2 listed twice"_s.arg(number).arg(folder);
        // Added only after its targets are checked, so a line that names its own folder is an
        // error too. With "a: b" above "b: a", the first line fails because b is not listed yet.
        table.order << folder;
        table.allowed.insert(folder, targets);
    }
    return table;
}

// The folders directly below src/ that hold a .h or .cpp file at any depth. A folder with other
// files only needs no line in the table.
QStringList sourceFolders()
{
    QStringList folders;
    QDirIterator it(SourceRoot, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        QDirIterator files(it.filePath(), { u"*.h"_s, u"*.cpp"_s }, QDir::Files, QDirIterator::Subdirectories);
        if (files.hasNext())
            folders << it.fileName();
    }
    // The iterator's order depends on the file system; sorting keeps the test rows in the same
    // order on each machine.
    folders.sort();
    return folders;
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableHasEveryFolderAndNoCircle();
    void includesFollowTheTable_data();
    void includesFollowTheTable();
};

void TestLayers::tableHasEveryFolderAndNoCircle()
{
    const Table table = readTable();
    QVERIFY2(table.errors.isEmpty(), qPrintable(table.errors.join(u'\n')));
    for (const QString &folder : sourceFolders())
        QVERIFY2(table.allowed.contains(folder), qPrintable(u"src/%1 is missing from src/layers.txt"_s.arg(folder)));
    // Nothing may build on the two programs at the top, even where the order of the table would
    // allow it.
    for (const QString &top : { u"app"_s, u"cli"_s }) {
        for (auto it = table.allowed.cbegin(); it != table.allowed.cend(); ++it)
            QVERIFY2(!it->contains(top), qPrintable(u"%1 may not include %2"_s.arg(it.key(), top)));
    }
}

// One row a folder: a failure names the folder, and the other folders are still checked.
void TestLayers::includesFollowTheTable_data()
{
    QTest::addColumn<QString>("folder");
    for (const QString &folder : sourceFolders())
        QTest::newRow(qPrintable(folder)) << folder;
}

void TestLayers::includesFollowTheTable()
{
    QFETCH(QString, folder);
    const Table table = readTable();
    // A folder missing from the table gets an empty list here, so its includes of other folders
    // are reported as broken.
    const QStringList allowed = table.allowed.value(folder);
    // Takes quoted includes only; those in angle brackets are passed over. The line "#  include
    // "core/AppConfig.h"" gives core/AppConfig.h.
    static const QRegularExpression include(uR"re(^\s*#\s*include\s*"([^"]+)")re"_s);
    QStringList broken;
    QDirIterator it(SourceRoot + u'/' + folder, { u"*.h"_s, u"*.cpp"_s }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Keeps the last three characters of the root: /x/src/core/A.h is shown as src/core/A.h.
        const QString shown = path.mid(SourceRoot.size() - 3);
        int number = 0;
        for (const QByteArray &raw : file.readAll().split('\n')) {
            ++number;
            const QRegularExpressionMatch match = include.match(QString::fromUtf8(raw));
            if (!match.hasMatch())
                continue;
            const QString target = match.captured(1);
            const qsizetype slash = target.indexOf(u'/');
            if (slash < 0) {
                // A plain name is a file beside this one (or what moc makes of it).
                if (!QFileInfo::exists(QFileInfo(path).dir().filePath(target)) && !target.endsWith(u".moc"_s))
                    broken << u"%1:%2: \"%3\" is not beside it; write \"folder/%3\""_s.arg(shown).arg(number).arg(
                        target);
                continue;
            }
            // Only the first part counts, so core/sub/A.h is an include of core.
            const QString to = target.left(slash);
            if (to != folder && !allowed.contains(to))
                broken << u"%1:%2: includes %3, but %4 may include only: %5"_s.arg(shown).arg(number).arg(
                    target, folder, allowed.join(u' '));
        }
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
