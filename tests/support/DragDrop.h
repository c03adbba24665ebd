#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPoint>
#include <QWidget>

// Drags data onto a widget at a point and drops it there, as a file manager does, then lets
// the work the drop queued run. Takes ownership of data.
inline void SendDrop(QWidget* target, QMimeData* data, QPoint at) {
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    delete data;
    QApplication::processEvents();
    QApplication::processEvents();
}
