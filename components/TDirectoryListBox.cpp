// The directory list of a browsing column as a Qt view: it paints its model's entries and passes input on.
#include "components/TDirectoryListBox.h"

#include "components/DisplayName.h"

#include "components/RowDelegate.h"
#include "components/TApplication.h"
#include "components/TFileListBox.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QIconEngine>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QShowEvent>

namespace components {

namespace {

// The folder pictures, drawn on a 16-pixel grid stretched over whatever size is asked, so that rows
// scaled with the window get pictures of their own size rather than 16-pixel ones.
class FolderPicture final : public QIconEngine {
public:
    explicit FolderPicture(FolderKind kind) : kind_(kind) {}

    QIconEngine* clone() const override { return new FolderPicture(kind_); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 16.0, rect.height() / 16.0);
        const QColor back(230, 180, 40);
        const QColor front = kind_ == FolderKind::Current ? QColor(255, 236, 120) : QColor(250, 214, 90);
        // One pixel of outline at every size.
        QPen edge(QColor(128, 96, 0));
        edge.setCosmetic(true);
        painter->setPen(edge);
        // The tab and the back of the folder.
        painter->setBrush(back);
        painter->drawRect(1, 2, 5, 2);
        painter->drawRect(1, 4, 13, 9);
        if (kind_ == FolderKind::Closed) {
            painter->setBrush(front);
            painter->drawRect(1, 5, 13, 8);
        } else {
            // The opened front leans away from the back.
            QPainterPath lid;
            lid.moveTo(3, 7);
            lid.lineTo(15, 7);
            lid.lineTo(13, 13);
            lid.lineTo(1, 13);
            lid.closeSubpath();
            painter->setBrush(front);
            painter->drawPath(lid);
        }
        if (kind_ == FolderKind::Current) {
            // The current directory carries a mark of its own on the opened folder.
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0, 0, 200));
            painter->drawRect(6, 9, 4, 2);
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }

private:
    FolderKind kind_;
};

QIcon FolderIcon(FolderKind kind) {
    return QIcon(new FolderPicture(kind));
}

class EntryModel final : public QAbstractListModel {
public:
    EntryModel(const DirectoryListModel& list, QObject* parent)
        : QAbstractListModel(parent), list_(list), icons_{FolderIcon(FolderKind::Open), FolderIcon(FolderKind::Current),
                                                          FolderIcon(FolderKind::Closed)} {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(list_.Entries().size())) return {};
        const DirectoryEntry& entry = list_.Entries()[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: {
            // Decoded for the eye only; the entry keeps the bytes.
            const std::string shown = DisplayName(entry.name);
            return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
        }
        case Qt::DecorationRole: return icons_[static_cast<int>(entry.kind)];
        case IndentRole: return entry.indent;
        default: return {};
        }
    }

    // The entries have been replaced under the view; the row count follows once the reset is announced.
    void Reset() {
        beginResetModel();
        rows_ = static_cast<int>(list_.Entries().size());
        endResetModel();
    }

private:
    const DirectoryListModel& list_;
    QIcon icons_[3];
    int rows_ = 0;
};

} // namespace

struct TDirectoryListBox::Private final : DirectoryListView {
    explicit Private(TDirectoryListBox& owner) : box(owner), model(*this) {}

    void EntriesReplaced() override {
        entries->Reset();
        box.setCurrentIndex(entries->index(model.CurrentEntry()));
    }
    void DirectoryChanged() override { emit box.DirectoryChanged(); }

    TDirectoryListBox& box;
    DirectoryListModel model;
    QPointer<TFileListBox> fileList;
    EntryModel* entries = nullptr;
    RowDelegate* rows = nullptr;
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListView(parent), d(std::make_unique<Private>(*this)) {
    d->entries = new EntryModel(d->model, this);
    d->rows = new RowDelegate(16, 8, this);
    setModel(d->entries);
    setItemDelegate(d->rows);
    setUniformItemSizes(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { HandleEvent([&] { OpenEntry(index.row()); }); });
}

TDirectoryListBox::~TDirectoryListBox() = default;

rtl::Path TDirectoryListBox::OpenedDirectory() const {
    return d->model.OpenedDirectory();
}

void TDirectoryListBox::SetOpenedDirectory(const rtl::Path& directory) {
    d->model.SetOpenedDirectory(directory);
}

void TDirectoryListBox::OpenEntry(int row) {
    d->model.OpenEntry(row);
}

rtl::Path TDirectoryListBox::EntryPath(int row) const {
    return d->model.EntryPath(row);
}

int TDirectoryListBox::CurrentEntry() const {
    return d->model.CurrentEntry();
}

TFileListBox* TDirectoryListBox::FileList() const {
    return d->fileList;
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    if (d->fileList) disconnect(d->fileList, &QObject::destroyed, this, nullptr);
    d->fileList = fileList;
    d->model.SetFileList(fileList != nullptr ? &fileList->Model() : nullptr);
    // The link is cleared when its target goes.
    if (fileList != nullptr) connect(fileList, &QObject::destroyed, this, [this] { d->model.SetFileList(nullptr); });
}

int TDirectoryListBox::ItemHeight() const {
    return d->rows->Height();
}

void TDirectoryListBox::SetItemHeight(int pixels) {
    d->rows->SetHeight(pixels);
    d->rows->SetStep(pixels / 2);
    setIconSize(QSize(pixels, pixels));
    scheduleDelayedItemsLayout();
}

DirectoryListModel& TDirectoryListBox::Model() {
    return d->model;
}

void TDirectoryListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    // The content is read when the list first appears, as the window is shown.
    d->model.Create();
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
