// The main window's catalogue commands: the catalogue file and the catalogue view.
#include "catalogue/CatalogueFile.h"
#include "catalogue/CatalogueView.h"
#include "shell/GridView.h"
#include "shell/RunState.h"
#include "shell/StringGrid.h"
#include "shell/TMain.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QString CatalogueFileName = QStringLiteral("Kijyun.dat");
}

void TMain::connectCatalogue()
{
    connect(PartialButton1, &QPushButton::clicked, this, [this] { runCommand([this] { 部分表示Click(PartialButton1); }); });
    connect(BitBtn9, &QPushButton::clicked, this, [this] { runCommand([this] { 部分表示Click(BitBtn9); }); });
    connect(ShowAllButton, &QPushButton::clicked, this, [this] { runCommand([this] { 全表示Click(); }); });
    connect(StringGrid2, &GridView::gridDoubleClicked, this, [this] { runCommand([this] { StringGrid2DblClick(); }); });
}

void TMain::LoadCatalogue()
{
    const CatalogueFile::LoadOutcome outcome =
        CatalogueFile::load(config().programFile(CatalogueFileName), *m_catalogue, QDateTime::currentDateTime());
    switch (outcome.status) {
    case CatalogueFile::LoadStatus::NoFile:
    case CatalogueFile::LoadStatus::Loaded:
        catalogueFileLoaded = true;
        break;
    case CatalogueFile::LoadStatus::Damaged:
        // Moved aside (or copied) means the next save cannot destroy it.
        catalogueFileLoaded = !outcome.keptAs.isEmpty();
        ErrorBox::show(this, outcome.message);
        break;
    case CatalogueFile::LoadStatus::Unreadable:
        catalogueFileLoaded = false;
        ErrorBox::show(this, outcome.message);
        break;
    }
    // The catalogue starts as it was or as start-up made it; the rest of start-up goes on,
    // so the message above is shown without ending it.
}

void TMain::SaveCatalogue()
{
    // A running import has half a catalogue in the grid; the file keeps the last whole one.
    if (state().statusWord == RunState::StatusImporting)
        return;
    const QString path = config().programFile(CatalogueFileName);
    if (!catalogueFileLoaded && QFileInfo::exists(path)) {
        if (CatalogueFile::moveAside(path, QStringLiteral("previous"), QDateTime::currentDateTime()).isEmpty()) {
            throw Error(QStringLiteral("読み込んでいない基準点一覧ファイル「%1」を別名で残せないため、"
                                       "一覧を保存できませんでした。フォルダーの書き込み権限を確認してください。")
                            .arg(QDir::toNativeSeparators(path)));
        }
    }
    CatalogueFile::save(path, *m_catalogue);
    catalogueFileLoaded = true;
}

void TMain::部分表示Click(QPushButton *sender)
{
    const QString boxText = sender && sender->text() == QStringLiteral("部分表示１") ? Edit7->text() : Edit8->text();
    CatalogueView::applyFilter(*m_catalogue, state().columnIndex(QStringLiteral("都道府県名")),
                               CatalogueView::filterWords(boxText));
}

void TMain::全表示Click()
{
    CatalogueView::showAll(*m_catalogue);
}

void TMain::StringGrid2DblClick()
{
    CatalogueView::copyToSelection(*m_catalogue, StringGrid2->currentGridRow(), *m_selection);
}
