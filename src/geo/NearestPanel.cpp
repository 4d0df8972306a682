/*
 * Finds the reference stations nearest to a site and copies them, marked, into the selection grid.
 * The site comes from latitude and longitude, from plane rectangular coordinates, or from an
 * observation file that is browsed for or dropped here. All three ways end in showList(), which
 * keeps the result in m_neighbours, fills the table and emits siteChanged(). A search by
 * coordinates clears m_choice and an observation file sets it, so a later copyToSelection() sets
 * the date window only for a list that came from a file. Input that fails is reported before any
 * of this state changes, so the previous list stays usable.
 */
#include "NearestPanel.h"

#include "geo/SelectionMarks.h"
#include "geo/SiteInput.h"
#include "widgets/ErrorBox.h"
#include "core/StringGrid.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Indexed by zone number minus one. It needs PlaneZoneCount entries in zone order, because the
// constructor's loop and the label in search() index it without a check.
const char *const RomanZones[] = { "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "XIII",
    "XIV", "XV", "XVI", "XVII", "XVIII", "XIX" };

QLineEdit *lineEdit(const QString &objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

NearestPanel::NearestPanel(
    StringGrid *selection, StringGrid *catalogue, DateWindowSetter setDateWindow, QWidget *parent)
    : QGroupBox(QStringLiteral("近くの基準点"), parent)
    , m_selection(selection)
    , m_catalogue(catalogue)
    , m_setDateWindow(std::move(setDateWindow))
{
    setObjectName(QStringLiteral("NearestPanel"));
    setAcceptDrops(true);

    // Radio buttons with the same parent exclude each other by default, so checking one unchecks
    // the other two. search() relies on this: it tests for the file and the plane mode and takes
    // latitude and longitude as the remaining case.
    m_latLonMode = new QRadioButton(QStringLiteral("緯度・経度"), this);
    m_latLonMode->setObjectName(QStringLiteral("nearestLatLonMode"));
    m_planeMode = new QRadioButton(QStringLiteral("平面直角座標"), this);
    m_planeMode->setObjectName(QStringLiteral("nearestPlaneMode"));
    m_roverMode = new QRadioButton(QStringLiteral("観測ファイル"), this);
    m_roverMode->setObjectName(QStringLiteral("nearestRoverMode"));
    m_latLonMode->setChecked(true);

    m_latitude = lineEdit(QStringLiteral("nearestLatitude"), QStringLiteral("緯度 例 35°39′29″.1572"), this);
    m_longitude = lineEdit(QStringLiteral("nearestLongitude"), QStringLiteral("経度 例 139.741358"), this);
    m_zone = new QComboBox(this);
    m_zone->setObjectName(QStringLiteral("nearestZone"));
    // The zone number travels as the item's data, apart from the visible text: z = 9 shows as "IX系
    // (9)" and carries 9, which search() hands to SiteInput.
    for (int z = 1; z <= Geodesy::PlaneZoneCount; ++z)
        m_zone->addItem(QStringLiteral("%1系 (%2)").arg(QString::fromLatin1(RomanZones[z - 1])).arg(z), z);
    // The index counts from 0 and the zones from 1, so index 8 preselects zone 9 (IX).
    m_zone->setCurrentIndex(8);
    m_planeX = lineEdit(QStringLiteral("nearestPlaneX"), QStringLiteral("X (m)"), this);
    m_planeY = lineEdit(QStringLiteral("nearestPlaneY"), QStringLiteral("Y (m)"), this);
    m_roverPath = lineEdit(QStringLiteral("nearestRoverPath"), QStringLiteral("ファイルをここへドロップ"), this);
    // Only openRoverFile() writes this field, and only after the file gave a plan, so a path shown
    // here has been read successfully at least once.
    m_roverPath->setReadOnly(true);
    m_browse = new QPushButton(QStringLiteral("参照…"), this);
    m_browse->setObjectName(QStringLiteral("nearestRoverBrowse"));

    m_count = new QSpinBox(this);
    m_count->setObjectName(QStringLiteral("nearestCount"));
    // The lower bound of 1 means showList() never asks for an empty list.
    m_count->setRange(1, 20);
    m_count->setValue(NearestStations::DefaultCount);
    m_search = new QPushButton(QStringLiteral("検索"), this);
    m_search->setObjectName(QStringLiteral("nearestSearch"));

    // The five columns match the order of the cells built in showList(); change both together.
    m_list = new QTableWidget(0, 5, this);
    m_list->setObjectName(QStringLiteral("nearestList"));
    m_list->setHorizontalHeaderLabels({ QStringLiteral("局番"), QStringLiteral("名称"), QStringLiteral("距離(km)"),
        QStringLiteral("方位角"), QStringLiteral("方向") });
    m_list->verticalHeader()->hide();
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows cannot be selected because the copy takes the whole list.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->horizontalHeader()->setStretchLastSection(true);

    m_copy = new QPushButton(QStringLiteral("○を付けて基本に追加"), this);
    m_copy->setObjectName(QStringLiteral("nearestCopy"));
    m_copy->setEnabled(false);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("nearestMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Three columns keep the panel usable beside the selection grid, where it has about a
    // third of the window's width: the plane position takes a second line for X and Y.
    auto *grid = new QGridLayout;
    grid->addWidget(m_latLonMode, 0, 0);
    grid->addWidget(m_latitude, 0, 1);
    grid->addWidget(m_longitude, 0, 2);
    grid->addWidget(m_planeMode, 1, 0);
    grid->addWidget(m_zone, 1, 1, 1, 2);
    grid->addWidget(m_planeX, 2, 1);
    grid->addWidget(m_planeY, 2, 2);
    grid->addWidget(m_roverMode, 3, 0);
    grid->addWidget(m_roverPath, 3, 1);
    grid->addWidget(m_browse, 3, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("基準点の数"), this));
    row->addWidget(m_count);
    row->addWidget(m_search);
    row->addStretch();
    auto *copyRow = new QHBoxLayout;
    copyRow->addStretch();
    copyRow->addWidget(m_copy);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(row);
    layout->addWidget(m_list, 1);
    layout->addLayout(copyRow);
    layout->addWidget(m_message);

    // Typing into one kind of site chooses that kind.
    connect(m_latitude, &QLineEdit::textEdited, m_latLonMode, [this] { m_latLonMode->setChecked(true); });
    connect(m_longitude, &QLineEdit::textEdited, m_latLonMode, [this] { m_latLonMode->setChecked(true); });
    connect(m_planeX, &QLineEdit::textEdited, m_planeMode, [this] { m_planeMode->setChecked(true); });
    connect(m_planeY, &QLineEdit::textEdited, m_planeMode, [this] { m_planeMode->setChecked(true); });
    // activated, like textEdited above, fires only for the user's own input. Setting a value from
    // code, as with the initial zone, does not switch the mode.
    connect(m_zone, &QComboBox::activated, m_planeMode, [this] { m_planeMode->setChecked(true); });
    // Return starts a search by the checked mode, not by the field that has the focus.
    for (QLineEdit *edit : { m_latitude, m_longitude, m_planeX, m_planeY })
        connect(edit, &QLineEdit::returnPressed, this, &NearestPanel::search);
    connect(m_browse, &QPushButton::clicked, this, &NearestPanel::chooseRoverFile);
    connect(m_search, &QPushButton::clicked, this, [this] {
        if (m_roverMode->isChecked() && !m_roverPath->text().isEmpty())
            openRoverFile(m_roverPath->text());
        else
            search();
    });
    connect(m_copy, &QPushButton::clicked, this, &NearestPanel::copyToSelection);
}

QString NearestPanel::message() const { return m_message->text(); }

void NearestPanel::setMessage(const QString &text) { m_message->setText(text); }

// Returns true when the list was renewed. On false an error box has been shown, and the old list
// and m_choice are still in place.
bool NearestPanel::search()
{
    if (m_roverMode->isChecked()) {
        if (m_roverPath->text().isEmpty()) {
            ErrorBox::show(this, QStringLiteral("観測ファイルを「参照…」で選ぶか、この欄へドロップしてください。"));
            return false;
        }
        // The file is read again on each search, so a changed station count or a changed file
        // takes effect.
        return openRoverFile(m_roverPath->text());
    }
    SiteInput::Result site;
    QString label;
    if (m_planeMode->isChecked()) {
        site = SiteInput::fromPlane(m_zone->currentData().toString(), m_planeX->text(), m_planeY->text());
        label = QStringLiteral("%1系 X %2 Y %3")
                    .arg(QString::fromLatin1(RomanZones[m_zone->currentIndex()]), m_planeX->text().trimmed(),
                        m_planeY->text().trimmed());
    } else {
        site = SiteInput::fromLatLon(m_latitude->text(), m_longitude->text());
        label = QStringLiteral("指定地点");
    }
    if (!site.position) {
        ErrorBox::show(this, site.error);
        return false;
    }
    // Cleared only once the site is valid. Without this, copying would apply the date and time
    // window of an earlier observation file to a site typed in by hand.
    m_choice.reset();
    showList(*site.position, label);
    setMessage(QStringLiteral("緯度 %1、経度 %2 に近い順です。観測日と時間帯は変わりません。")
                   .arg(SiteInput::formatDms(site.position->lat), SiteInput::formatDms(site.position->lon)));
    return true;
}

// Shared by search, browse and drop. The plan is made before any member is touched, so a file that
// cannot be used leaves the mode, the path and the list as they were.
bool NearestPanel::openRoverFile(const QString &path)
{
    const NearestStations::RoverResult plan = NearestStations::planFromRover(path);
    if (!plan.plan) {
        ErrorBox::show(this, plan.error);
        return false;
    }
    // A file can be dropped or browsed for in any mode. Switching here makes the next search use
    // this same file.
    m_roverMode->setChecked(true);
    m_roverPath->setText(QDir::toNativeSeparators(path));
    m_choice = plan.plan->choice;
    const RoverFile::Info &rover = plan.plan->rover;
    // A file without a marker name goes by its file name, without the folder.
    const QString name = rover.markerName.isEmpty() ? QFileInfo(path).fileName() : rover.markerName;
    showList({ rover.position.lat, rover.position.lon }, name);
    // Passing all four strings to one arg() call fills the places in a single pass, so a name that
    // itself contains "%2" is inserted as it stands.
    setMessage(QStringLiteral("観測点 %1 (緯度 %2、経度 %3)。%4")
                   .arg(name, SiteInput::formatDms(rover.position.lat), SiteInput::formatDms(rover.position.lon),
                       m_choice->reason));
    return true;
}

void NearestPanel::showList(const Geodesy::LatLon &site, const QString &label)
{
    // The station list is built anew for each search, so edits to the catalogue count from the
    // next search on.
    const QVector<StationPosition> stations = stationsWithCatalogue(StationPositions::builtIn(), m_catalogue);
    m_neighbours = NearestStations::nearest(stations, site, m_count->value());
    // The rows must exist before setItem() can fill them. When the new list is shorter, this also
    // removes the surplus rows of the old one.
    m_list->setRowCount(int(m_neighbours.size()));
    for (int i = 0; i < m_neighbours.size(); ++i) {
        const NearestStations::Neighbour &n = m_neighbours.at(i);
        // Distances are rounded to two decimals and azimuths to one: 12.3456 km shows as 12.35 and
        // 271.04 as 271.0°. m_neighbours keeps the unrounded values.
        const QStringList cells = { n.station.id, n.station.name, QString::number(n.kilometres, 'f', 2),
            QString::number(n.azimuth, 'f', 1) + u'°', NearestStations::directionName(n.azimuth) };
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (c == 2 || c == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces.
            m_list->setItem(i, c, item);
        }
    }
    m_copy->setEnabled(!m_neighbours.isEmpty());
    Q_EMIT siteChanged(site.lat, site.lon, label);
}

// Adds every listed station to the selection grid and returns how many; 0 means there was no list
// or no grid. The list is kept, so the copy can be repeated.
int NearestPanel::copyToSelection()
{
    if (m_neighbours.isEmpty() || !m_selection)
        return 0;
    // The catalogue may have changed since the search (an import, a deleted row): look the
    // stations up again so that the copy uses the rows as they are now.
    const QVector<StationPosition> stations = stationsWithCatalogue(StationPositions::builtIn(), m_catalogue);
    // Maps each station id to its index in the fresh list, so that the loop below need not scan
    // the list for each neighbour. If an id occurs twice, the later entry wins.
    QHash<QString, int> byId;
    for (int i = 0; i < stations.size(); ++i)
        byId.insert(stations.at(i).id, i);
    QStringList names;
    for (const NearestStations::Neighbour &n : std::as_const(m_neighbours)) {
        const auto it = byId.constFind(n.station.id);
        // A station that is no longer in the fresh list is still copied, with the data it had at
        // the time of the search.
        const StationPosition &station = it == byId.cend() ? n.station : stations.at(*it);
        SelectionMarks::addMarked(station, m_catalogue, *m_selection);
        names << station.name;
    }
    QString text = QStringLiteral("%1 を基本の一覧に「○」付きで入れました。").arg(names.join(QStringLiteral("、")));
    if (m_choice) {
        if (m_setDateWindow)
            m_setDateWindow(m_choice->date, m_choice->window);
        text += QStringLiteral("観測日と時間帯も設定しました。") + m_choice->reason;
    }
    setMessage(text);
    // Emitted last, when the marks, the date window and the message are already in place for
    // whoever listens.
    Q_EMIT stationsCopied(int(names.size()));
    return int(names.size());
}

void NearestPanel::chooseRoverFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("受信機の観測ファイルを選択"),
        QFileInfo(m_roverPath->text()).absolutePath(),
        QStringLiteral("RINEX 観測ファイル (*.??o *.??O *.??d *.??D *.rnx *.crx *.obs *.gz);;すべてのファイル (*)"));
    // Cancelling the dialog gives an empty path and changes nothing.
    if (!path.isEmpty())
        openRoverFile(path);
}

// Gives the first local file among the dropped addresses; web addresses and further files are
// passed over. An empty result means there is nothing to take. Drag and drop both ask here, so a
// drag is accepted exactly when its drop would find a path.
QString NearestPanel::roverPathFrom(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return QString();
}

void NearestPanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the presence of a local file is tested. Whether it is a usable observation file shows
    // when openRoverFile() reads it after the drop.
    if (!roverPathFrom(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void NearestPanel::dropEvent(QDropEvent *event)
{
    // The path is taken out now and copied into the queued call below, because the event and its
    // data do not outlive this handler.
    const QString path = roverPathFrom(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Read once the drop has returned: a message box inside the drop would hold the file
    // manager's drag until it is closed.
    QMetaObject::invokeMethod(
        this, [this, path] { openRoverFile(path); }, Qt::QueuedConnection);
}
