#include "window/FileListView.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace tavrello {

QStringList LocalFilesOf(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

FileListView::FileListView(QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderLabels({ QString() });
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false); // entries are carried by the window's own rules, not dragged out
    setAutoScroll(false); // the window scrolls while carrying
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    viewport()->setMouseTracking(true);
}

int FileListView::Count() const { return topLevelItemCount(); }

QString FileListView::TextAt(int position) const
{
    const QTreeWidgetItem* item = ItemAt(position);
    return item ? item->text(0) : QString();
}

void FileListView::Add(const QString& path) { addTopLevelItem(new QTreeWidgetItem({ path })); }

QTreeWidgetItem* FileListView::ItemAt(int position) const { return topLevelItem(position - 1); }

QTreeWidgetItem* FileListView::SelectedItem() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

bool FileListView::Holds(const QTreeWidgetItem* item) const
{
    return item && indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) >= 0;
}

void FileListView::mousePressEvent(QMouseEvent* e)
{
    emit MouseDown();
    QTreeWidget::mousePressEvent(e);
    if (QTreeWidgetItem* item = itemAt(e->position().toPoint()))
        emit ItemClick(item);
}

void FileListView::mouseMoveEvent(QMouseEvent* e)
{
    emit MouseMove(e->position().toPoint());
    // With a button held the window carries the entry; the view's own selection
    // sweep would fight it.
    if (e->buttons() == Qt::NoButton)
        QTreeWidget::mouseMoveEvent(e);
}

void FileListView::mouseReleaseEvent(QMouseEvent* e)
{
    QTreeWidget::mouseReleaseEvent(e);
    emit MouseUp();
}

void FileListView::mouseDoubleClickEvent(QMouseEvent*) { emit DblClick(); }

void FileListView::keyPressEvent(QKeyEvent* e)
{
    emit KeyDown(e->key());
    if (e->key() != Qt::Key_Delete)
        QTreeWidget::keyPressEvent(e);
}

void FileListView::dragEnterEvent(QDragEnterEvent* e)
{
    if (LocalFilesOf(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* e)
{
    if (LocalFilesOf(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent* e)
{
    const QStringList paths = LocalFilesOf(e->mimeData());
    if (paths.isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    emit FilesDropped(paths);
}

} // namespace tavrello
