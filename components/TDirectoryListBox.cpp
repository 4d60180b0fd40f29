// The directory list of a browsing column: path entries, the current entry and its sub-directories.
#include "components/TDirectoryListBox.h"

#include "components/NameOrder.h"
#include "components/RowDelegate.h"
#include "components/TApplication.h"
#include "components/TFileListBox.h"
#include "rtl/Exception.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QShowEvent>

namespace components {

namespace {

enum class FolderKind { Open, Current, Closed };

struct DirectoryEntry {
    rtl::Path path;  // the full path the entry opens, raw bytes
    rtl::Path name;  // the bytes shown ("/" for the root)
    int indent = 0;
    FolderKind kind = FolderKind::Closed;
};

// Only real directories are offered: no dot names, no special files, no links (a link would lead
// out of the tree the user sees).
constexpr rtl::AttributeWord kNotBrowsable = rtl::faHidden | rtl::faSysFile | rtl::faVolumeID | rtl::faReparsePoint;

QIcon FolderIcon(FolderKind kind) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor edge(128, 96, 0);
    const QColor back(230, 180, 40);
    const QColor front = kind == FolderKind::Current ? QColor(255, 236, 120) : QColor(250, 214, 90);
    painter.setPen(edge);
    // The tab and the back of the folder.
    painter.setBrush(back);
    painter.drawRect(1, 2, 5, 2);
    painter.drawRect(1, 4, 13, 9);
    if (kind == FolderKind::Closed) {
        painter.setBrush(front);
        painter.drawRect(1, 5, 13, 8);
    } else {
        // The opened front leans away from the back.
        QPainterPath lid;
        lid.moveTo(3, 7);
        lid.lineTo(15, 7);
        lid.lineTo(13, 13);
        lid.lineTo(1, 13);
        lid.closeSubpath();
        painter.setBrush(front);
        painter.drawPath(lid);
    }
    if (kind == FolderKind::Current) {
        // The current directory carries a mark of its own on the opened folder.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 200));
        painter.drawRect(6, 9, 4, 2);
    }
    return QIcon(picture);
}

class DirectoryModel final : public QAbstractListModel {
public:
    explicit DirectoryModel(QObject* parent)
        : QAbstractListModel(parent),
          icons{FolderIcon(FolderKind::Open), FolderIcon(FolderKind::Current), FolderIcon(FolderKind::Closed)} {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(entries.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const DirectoryEntry& entry = entries[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            // Decoded for the eye only; a name that is not UTF-8 shows replacement characters.
            return QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
        case Qt::DecorationRole: return icons[static_cast<int>(entry.kind)];
        case IndentRole: return entry.indent;
        default: return {};
        }
    }

    void Replace(std::vector<DirectoryEntry> fresh) {
        beginResetModel();
        entries = std::move(fresh);
        endResetModel();
    }

    std::vector<DirectoryEntry> entries;
    QIcon icons[3];
};

rtl::Path JoinPath(const rtl::Path& directory, const rtl::Path& name) {
    if (!directory.empty() && directory.back() == rtl::PathDelim) return directory + name;
    return directory + rtl::PathDelim + name;
}

std::vector<rtl::Path> SubDirectories(const rtl::Path& directory) {
    std::vector<rtl::Path> names;
    rtl::TSearchRec rec;
    // A directory that cannot be searched simply shows no sub-directories.
    int code = rtl::FindFirstEntry(JoinPath(directory, "*"), rtl::faDirectory, rec);
    while (code == 0) {
        if ((rec.Attr & rtl::faDirectory) != 0 && (rec.Attr & kNotBrowsable) == 0 && rec.Name != "." && rec.Name != "..") {
            names.push_back(std::move(rec.Name));
        }
        code = rtl::FindNextEntry(rec);
    }
    rtl::CloseEntrySearch(rec);
    SortNames(names);
    return names;
}

std::vector<DirectoryEntry> Content(const rtl::Path& opened) {
    std::vector<DirectoryEntry> entries;
    const char delim = rtl::PathDelim;
    entries.push_back({rtl::Path(1, delim), rtl::Path(1, delim), 0, FolderKind::Open});
    // One entry for each directory on the path down to the opened one.
    std::size_t start = 1;
    int level = 0;
    while (start < opened.size()) {
        std::size_t end = opened.find(delim, start);
        if (end == rtl::Path::npos) end = opened.size();
        if (end > start) {
            ++level;
            entries.push_back({opened.substr(0, end), opened.substr(start, end - start), level, FolderKind::Open});
        }
        start = end + 1;
    }
    entries.back().kind = FolderKind::Current;
    for (rtl::Path& name : SubDirectories(opened)) {
        rtl::Path path = JoinPath(opened, name);
        entries.push_back({std::move(path), std::move(name), level + 1, FolderKind::Closed});
    }
    return entries;
}

} // namespace

struct TDirectoryListBox::Private {
    rtl::Path opened;
    QPointer<TFileListBox> fileList;
    DirectoryModel* model = nullptr;
    RowDelegate* rows = nullptr;
    int currentRow = 0;
    bool created = false;
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListView(parent), d(new Private) {
    d->opened = rtl::GetCurrentDir();
    d->model = new DirectoryModel(this);
    d->rows = new RowDelegate(16, 8, this);
    setModel(d->model);
    setItemDelegate(d->rows);
    setUniformItemSizes(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        HandleEvent([&] { OpenEntry(index.row()); });
    });
}

TDirectoryListBox::~TDirectoryListBox() { delete d; }

rtl::Path TDirectoryListBox::OpenedDirectory() const { return d->opened; }

void TDirectoryListBox::SetOpenedDirectory(const rtl::Path& directory) {
    // Relative paths are taken from the list's own directory, whatever another list entered last.
    rtl::SetCurrentDir(d->opened);
    if (const int code = rtl::SetCurrentDir(directory); code != 0) throw rtl::EInOutError(code);
    rtl::Path entered = rtl::GetCurrentDir();
    d->opened = entered.empty() ? directory : std::move(entered);
    if (d->created) {
        Rebuild();
        setCurrentIndex(d->model->index(d->currentRow));
    }
    emit DirectoryChanged();
    if (d->fileList) d->fileList->SetListedDirectory(d->opened);
}

void TDirectoryListBox::OpenEntry(int row) {
    if (row < 0 || row >= static_cast<int>(d->model->entries.size())) return;
    const rtl::Path path = EntryPath(row);
    // Exact bytes: on a file system that tells case apart, another spelling is another directory.
    if (path == d->opened) return;
    SetOpenedDirectory(path);
}

rtl::Path TDirectoryListBox::EntryPath(int row) const {
    if (row < 0 || row >= static_cast<int>(d->model->entries.size())) return {};
    return d->model->entries[static_cast<std::size_t>(row)].path;
}

int TDirectoryListBox::CurrentEntry() const { return d->created ? d->currentRow : -1; }

TFileListBox* TDirectoryListBox::FileList() const { return d->fileList; }

void TDirectoryListBox::SetFileList(TFileListBox* fileList) { d->fileList = fileList; }

int TDirectoryListBox::ItemHeight() const { return d->rows->Height(); }

void TDirectoryListBox::SetItemHeight(int pixels) {
    d->rows->SetHeight(pixels);
    d->rows->SetStep(pixels / 2);
    setIconSize(QSize(pixels, pixels));
    scheduleDelayedItemsLayout();
}

void TDirectoryListBox::Rebuild() {
    std::vector<DirectoryEntry> entries = Content(d->opened);
    int current = 0;
    while (entries[static_cast<std::size_t>(current)].kind != FolderKind::Current) ++current;
    d->currentRow = current;
    d->model->Replace(std::move(entries));
}

void TDirectoryListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (d->created) return;
    // The content is read when the list first appears, as the window is shown.
    d->created = true;
    Rebuild();
    setCurrentIndex(d->model->index(d->currentRow));
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    HandleEvent([&] { OpenEntry(currentIndex().row()); });
}

} // namespace components
