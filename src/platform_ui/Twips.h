#pragma once

#include <functional>
#include <initializer_list>

class QRectF;
class QWidget;

// Geometry in twips. Each widget remembers the twips it was given, so that sums and products
// of sizes stay exact however the pixels round.
namespace platform {

void SetTwipsGeometry(QWidget* w, double left, double top, double width, double height);
void SetTwipsLeft(QWidget* w, double left);
void SetTwipsTop(QWidget* w, double top);
void SetTwipsWidth(QWidget* w, double width);
void SetTwipsHeight(QWidget* w, double height);
double TwipsLeft(const QWidget* w);
double TwipsTop(const QWidget* w);
double TwipsWidth(const QWidget* w);
double TwipsHeight(const QWidget* w);
// All four at once: left, top, width and height.
QRectF TwipsGeometry(const QWidget* w);

// One row of a window's control layout: how the control is made, and its place in twips.
struct PlacedControl {
    std::function<QWidget*()> make;
    double left, top, width, height;
};

// Makes and places the controls row by row; the order of the rows is the order of creation,
// and so the tab order.
void PlaceControls(std::initializer_list<PlacedControl> rows);

}  // namespace platform
