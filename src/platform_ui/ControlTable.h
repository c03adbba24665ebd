#pragma once

#include <QLatin1String>
#include <QString>
#include <QWidget>
#include <vector>

#include "platform_ui/Twips.h"

// Rows of a window's control table (PlaceControls): each makes one control under its parent,
// names it and keeps it in the window's member. The parent is read when the row runs, so a
// frame made by an earlier row of the same table can hold the controls of the later ones.
namespace platform {

// A control of type T under `parent`, named: how every window makes its controls.
template <typename T>
T* Make(QWidget* parent, const QString& name) {
    auto* w = new T(parent);
    w->setObjectName(name);
    return w;
}

template <typename T, typename P>
PlacedControl Control(T*& member, P* const& parent, const char* name, double left, double top,
                      double width, double height) {
    return {[&member, &parent, name] {
                member = Make<T>(parent, QLatin1String(name));
                return static_cast<QWidget*>(member);
            },
            left, top, width, height};
}

// The same with the window's own way of making that kind of control.
template <typename T, typename P>
PlacedControl Control(T*& member, P* const& parent, const char* name,
                      T* (*make)(QWidget*, const char*), double left, double top, double width,
                      double height) {
    return {[&member, &parent, name, make] {
                member = make(parent, name);
                return static_cast<QWidget*>(member);
            },
            left, top, width, height};
}

// The next element of a control array, named after the array and its index ("optRecycle_1").
template <typename T, typename P>
PlacedControl ControlElement(std::vector<T*>& array, P* const& parent, const char* base,
                             double left, double top, double width, double height) {
    return {[&array, &parent, base] {
                T* element = Make<T>(
                    parent,
                    QStringLiteral("%1_%2").arg(QLatin1String(base)).arg(int(array.size())));
                array.push_back(element);
                return static_cast<QWidget*>(element);
            },
            left, top, width, height};
}

}  // namespace platform
