// The file list of a browsing column as a Qt view: it paints its model's names and shows its wait cursor.
#include "components/TFileListBox.h"

#include "components/DisplayName.h"
#include "components/RowDelegate.h"
#include "components/TApplication.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QPainter>
#include <QShowEvent>

namespace components {

namespace {

class FileNameModel final : public QAbstractListModel {
public:
    FileNameModel(const FileListModel& list, QObject* parent) : QAbstractListModel(parent), list_(list) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(list_.Names().size()))
            return {};
        // Decoded only when a row is painted; the model keeps the bytes.
        const std::string shown = DisplayName(list_.Names()[static_cast<std::size_t>(index.row())]);
        return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
    }

    // The names have been replaced under the view; the row count follows once the reset is announced.
    void Reset() {
        beginResetModel();
        rows_ = static_cast<int>(list_.Names().size());
        endResetModel();
    }

private:
    const FileListModel& list_;
    int rows_ = 0;
};

} // namespace

struct TFileListBox::Private final : FileListView {
    explicit Private(TFileListBox& owner) : box(owner), model(*this) {}

    void NoteCursor() override { waitShown = false; }
    void ShowWaitCursor() override {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitShown = true;
        emit box.WaitCursorShown();
    }
    void RestoreCursor() override {
        if (waitShown) QApplication::restoreOverrideCursor();
        waitShown = false;
    }
    void NamesReplaced() override {
        names->Reset();
        box.clearSelection();
        box.setCurrentIndex(QModelIndex());
    }

    TFileListBox& box;
    FileListModel model;
    QString mask = QStringLiteral("*.*");
    FileNameModel* names = nullptr;
    RowDelegate* rows = nullptr;
    bool waitShown = false;
};

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent), d(std::make_unique<Private>(*this)) {
    d->names = new FileNameModel(d->model, this);
    d->rows = new RowDelegate(12, 0, this);
    setModel(d->names);
    setItemDelegate(d->rows);
    // Every row has the same height: the view never asks each of 100,000 rows for its size.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

TFileListBox::~TFileListBox() = default;

const rtl::Path& TFileListBox::ListedDirectory() const {
    return d->model.ListedDirectory();
}

void TFileListBox::SetListedDirectory(const rtl::Path& directory) {
    d->model.SetListedDirectory(directory);
}

void TFileListBox::RereadFiles() {
    d->model.RereadFiles();
}

QString TFileListBox::Mask() const {
    return d->mask;
}

void TFileListBox::SetMask(const QString& mask) {
    d->mask = mask;
    // The patterns are matched against raw names, so they go to the model in the names' encoding.
    d->model.SetMask(QFile::encodeName(mask).toStdString());
}

int TFileListBox::ItemHeight() const {
    return d->rows->Height();
}

void TFileListBox::SetItemHeight(int pixels) {
    d->rows->SetHeight(pixels);
    scheduleDelayedItemsLayout();
}

const std::vector<rtl::Path>& TFileListBox::Names() const {
    return d->model.Names();
}

FileListModel& TFileListBox::Model() {
    return d->model;
}

void TFileListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    // The content is read when the list first appears, as the window is shown.
    if (!d->model.Created()) HandleEvent([&] { d->model.Create(); });
}

} // namespace components

namespace components {

void TFileListBox::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // A list with no selection still shows where the keyboard stands: on its first row, unselected.
    if (!currentIndex().isValid() && model()->rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
}

void TFileListBox::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!hasFocus() || model()->rowCount() > 0) return;
    // An empty list that has the focus shows the rectangle where its first row would stand.
    QPainter painter(viewport());
    DrawFocusFrame(painter, QRect(0, 0, viewport()->width(), ItemHeight()), palette().color(QPalette::Text));
}

} // namespace components
