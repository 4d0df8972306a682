// SORAFUNE.dat: whatever the bytes hold, the reader must return a bounded result, the
// grid plan must stay inside the grid, and what it read must survive a write and a read.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "settings/PasswordProtector.h"
#include "settings/SettingsFile.h"
#include "core/StringGrid.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// One key for the whole fuzzing process, outside the user's own configuration.
const PasswordProtector &protector()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kijun-fuzz-XXXXXX"));
    static const PasswordProtector instance(folder.filePath(QStringLiteral("password.key")));
    return instance;
}

} // namespace

int fuzzSettingsFile(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    const SettingsFile::Contents contents = SettingsFile::parse(bytes);

    FUZZ_CHECK(contents.strings.size() == SettingsFile::SlotCount);
    for (auto it = contents.rows.cbegin(); it != contents.rows.cend(); ++it)
        FUZZ_CHECK(it.key() >= 1 && it.key() < SettingsFile::MaxGridRows && it.key() != SettingsFile::RowListEnd);
    // Nothing read is larger than the file.
    qint64 textUnits = 0;
    for (const QString &row : contents.rows)
        textUnits += row.size();
    for (const QString &s : contents.strings)
        textUnits += s.size();
    FUZZ_CHECK(2 * textUnits <= bytes.size());

    // Written and read again, the contents stay as they were read.
    const SettingsFile::Contents again = SettingsFile::parse(SettingsFile::serialize(contents));
    FUZZ_CHECK(again.rows == contents.rows);
    FUZZ_CHECK(again.strings == contents.strings);
    FUZZ_CHECK(again.rowCount == contents.rowCount || !contents.rowCount);

    // The grid the loader builds holds every restored row and stays within its bound.
    constexpr int StartRows = 101;
    const SettingsFile::GridPlan plan = SettingsFile::planGrid(StartRows, contents);
    FUZZ_CHECK(plan.rowCount >= 1 && plan.rowCount <= SettingsFile::MaxGridRows);
    int previous = 0;
    for (const auto &[row, text] : plan.rows) {
        FUZZ_CHECK(row > previous && row < plan.rowCount);
        previous = row;
    }
    StringGrid grid(14, StartRows, 1, 1);
    grid.setRowCount(plan.rowCount);
    for (const auto &[row, text] : plan.rows)
        grid.setRowText(row, text);

    // The password slot: plain text, Base64 or a sealed password, never a failure.
    const QString &slot = contents.strings.at(SettingsFile::Password);
    const QString password = protector().unprotect(slot);
    FUZZ_CHECK(!slot.isEmpty() || password.isEmpty());
    // A password of the file's other slot seals and opens again.
    const QString &userId = contents.strings.at(SettingsFile::UserId);
    if (!userId.isEmpty() && userId.size() < 256)
        FUZZ_CHECK(protector().unprotect(protector().protect(userId)) == userId);
    return 0;
}
