// The file list of a browsing column: one batch read, one sort, one model reset per re-read.
#include "components/TFileListBox.h"

#include "components/NameOrder.h"
#include "components/RowDelegate.h"
#include "components/TApplication.h"
#include "rtl/Exception.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFile>
#include <QShowEvent>

#include <algorithm>

namespace components {

namespace {

// The entry kinds the list never shows: directories, hidden (dot) names, special files, volume labels.
constexpr rtl::AttributeWord kLeftOut = rtl::faDirectory | rtl::faHidden | rtl::faSysFile | rtl::faVolumeID;

// The wait cursor goes up once this many names have been read, and only then.
constexpr std::size_t kWaitCursorCount = 101;

class FileNameModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(names.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        // Decoded only when a row is painted; the model keeps the bytes.
        const rtl::Path& name = names[static_cast<std::size_t>(index.row())];
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }

    void Replace(std::vector<rtl::Path> sorted) {
        beginResetModel();
        names = std::move(sorted);
        endResetModel();
    }

    std::vector<rtl::Path> names;
};

// Puts the screen cursor back however the listing ends.
class WaitCursorGuard {
public:
    void Show() {
        if (shown_) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        shown_ = true;
    }
    ~WaitCursorGuard() {
        if (shown_) QApplication::restoreOverrideCursor();
    }

private:
    bool shown_ = false;
};

std::vector<rtl::Path> SplitMask(const QString& mask) {
    std::vector<rtl::Path> patterns;
    for (const QString& pattern : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        patterns.push_back(QFile::encodeName(pattern.trimmed()).toStdString());
    }
    return patterns;
}

rtl::Path JoinPath(const rtl::Path& directory, const rtl::Path& name) {
    if (!directory.empty() && directory.back() == rtl::PathDelim) return directory + name;
    return directory + rtl::PathDelim + name;
}

} // namespace

struct TFileListBox::Private {
    rtl::Path listed;
    QString mask = QStringLiteral("*.*");
    FileNameModel* model = nullptr;
    RowDelegate* rows = nullptr;
    bool created = false;
};

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent), d(new Private) {
    d->listed = rtl::GetCurrentDir();
    d->model = new FileNameModel(this);
    d->rows = new RowDelegate(12, 0, this);
    setModel(d->model);
    setItemDelegate(d->rows);
    // Every row has the same height: the view never asks each of 100,000 rows for its size.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

TFileListBox::~TFileListBox() { delete d; }

const rtl::Path& TFileListBox::ListedDirectory() const { return d->listed; }

void TFileListBox::SetListedDirectory(const rtl::Path& directory) {
    // Exact bytes: on a file system that tells case apart, "Data" and "data" are two directories.
    if (directory == d->listed) return;
    // Leaving the old directory may fail when it has gone; that must not keep the list from following.
    rtl::SetCurrentDir(d->listed);
    if (const int code = rtl::SetCurrentDir(directory); code != 0) throw rtl::EInOutError(code);
    rtl::Path entered = rtl::GetCurrentDir();
    d->listed = entered.empty() ? directory : std::move(entered);
    RereadFiles();
}

void TFileListBox::RereadFiles() {
    if (!d->created) return;
    if (const int code = rtl::SetCurrentDir(d->listed); code != 0) throw rtl::EInOutError(code);

    WaitCursorGuard waitCursor;
    std::vector<rtl::Path> names;
    for (const rtl::Path& pattern : SplitMask(d->mask)) {
        rtl::TSearchRec rec;
        // A search that excludes nothing reads each entry's kind from the directory itself; asking it to
        // exclude would stat every file for times and sizes that this list never shows.
        int code = rtl::FindFirstEntry(JoinPath(d->listed, pattern), rtl::faAnyFile, rec);
        while (code == 0) {
            if ((rec.Attr & kLeftOut) == 0) {
                names.push_back(std::move(rec.Name));
                if (names.size() == kWaitCursorCount) {
                    waitCursor.Show();
                    emit WaitCursorShown();
                }
            }
            code = rtl::FindNextEntry(rec);
        }
        rtl::CloseEntrySearch(rec);
    }
    SortNames(names);
    // Two patterns may both match a name; it is one file and is listed once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    d->model->Replace(std::move(names));
    clearSelection();
    setCurrentIndex(QModelIndex());
}

QString TFileListBox::Mask() const { return d->mask; }

void TFileListBox::SetMask(const QString& mask) { d->mask = mask; }

int TFileListBox::ItemHeight() const { return d->rows->Height(); }

void TFileListBox::SetItemHeight(int pixels) {
    d->rows->SetHeight(pixels);
    scheduleDelayedItemsLayout();
}

const std::vector<rtl::Path>& TFileListBox::Names() const { return d->model->names; }

void TFileListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (d->created) return;
    // The content is read when the list first appears, as the window is shown.
    d->created = true;
    HandleEvent([&] { RereadFiles(); });
}

} // namespace components
