#pragma once
// ListView1: the file list as a one-column report list. It holds the entries and
// reports the user's mouse, key and drop events to the main window, which decides
// what they do. Drags that carry local files are accepted; anything else shows the
// no-drop pointer.
#include "filelist/FileList.h"

#include <QStringList>
#include <QTreeWidget>

namespace tavrello {

class FileListView : public QTreeWidget, public FileList {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    int Count() const override;
    QString TextAt(int position) const override;
    void Add(const QString& path) override;

    // The entry at a position from 1 to Count.
    QTreeWidgetItem* ItemAt(int position) const;
    // The selected entry, or none.
    QTreeWidgetItem* SelectedItem() const;
    // Whether the entry is still in the list.
    bool Holds(const QTreeWidgetItem* item) const;

signals:
    void MouseDown();
    void ItemClick(QTreeWidgetItem* item);
    void MouseMove(const QPoint& viewportPos);
    void MouseUp();
    void DblClick();
    void KeyDown(int key);
    void FilesDropped(const QStringList& paths);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

// The local files a drag offers, in the order given; empty when it offers none.
QStringList LocalFilesOf(const class QMimeData* data);

} // namespace tavrello
