/*
 * Loads and saves the catalogue file around one flag, m_loaded, which tells whether the file at
 * the path may simply be replaced. load() sets it from the outcome, and save() reads it to decide
 * whether an existing file must first be moved aside.
 */
#include "CatalogueStore.h"

#include "core/Error.h"

#include <QDir>
#include <QFileInfo>

CatalogueStore::CatalogueStore(const QString &path)
    : m_path(path)
{
}

CatalogueFile::LoadOutcome CatalogueStore::load(StringGrid &grid, const QDateTime &when)
{
    const CatalogueFile::LoadOutcome outcome = CatalogueFile::load(m_path, grid, when);
    switch (outcome.status) {
    case CatalogueFile::LoadStatus::NoFile:
    case CatalogueFile::LoadStatus::Loaded:
        m_loaded = true;
        break;
    case CatalogueFile::LoadStatus::Damaged:
        // Moved aside (or copied) means the next save cannot destroy it.
        m_loaded = !outcome.keptAs.isEmpty();
        break;
    case CatalogueFile::LoadStatus::Unreadable:
        m_loaded = false;
        break;
    }
    return outcome;
}

void CatalogueStore::save(const StringGrid &grid, const QDateTime &when)
{
    if (!m_loaded && QFileInfo::exists(m_path)) {
        if (CatalogueFile::moveAside(m_path, QStringLiteral("previous"), when).isEmpty()) {
            throw Error(QStringLiteral("読み込んでいない基準点一覧ファイル「%1」を別名で残せないため、"
                                       "一覧を保存できませんでした。フォルダーの書き込み権限を確認してください。")
                            .arg(QDir::toNativeSeparators(m_path)));
        }
    }
    CatalogueFile::save(m_path, grid);
    // Reached only when nothing above threw; the file now holds this grid, so later saves replace
    // it directly.
    m_loaded = true;
}
