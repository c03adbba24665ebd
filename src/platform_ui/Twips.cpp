#include "platform_ui/Twips.h"

#include <QRectF>
#include <QVariant>
#include <QWidget>
#include <cmath>

#include "platform_ui/Ui.h"

namespace platform {
namespace {

// One property for all four: a widget's properties are looked up by name, and a window of many
// rows sets and reads them for every control.
constexpr const char* kTwips = "tbTwips";

QRectF Twips(const QWidget* w) {
    const QVariant v = w->property(kTwips);
    if (v.isValid()) {
        return v.toRectF();
    }
    return QRectF(ToTwips(w->x()), ToTwips(w->y()), ToTwips(w->width()), ToTwips(w->height()));
}

void Set(QWidget* w, const QRectF& t) {
    w->setProperty(kTwips, t);
    // Round the edges, not the sizes, so neighbours meet without gaps.
    const int x = Tw(t.x());
    const int y = Tw(t.y());
    w->setGeometry(x, y, std::max(0, Tw(t.x() + t.width()) - x),
                   std::max(0, Tw(t.y() + t.height()) - y));
}

}  // namespace

void SetTwipsGeometry(QWidget* w, double left, double top, double width, double height) {
    Set(w, QRectF(left, top, width, height));
}

void SetTwipsLeft(QWidget* w, double left) {
    QRectF t = Twips(w);
    t.moveLeft(left);
    Set(w, t);
}
void SetTwipsTop(QWidget* w, double top) {
    QRectF t = Twips(w);
    t.moveTop(top);
    Set(w, t);
}
void SetTwipsWidth(QWidget* w, double width) {
    QRectF t = Twips(w);
    t.setWidth(width);
    Set(w, t);
}
void SetTwipsHeight(QWidget* w, double height) {
    QRectF t = Twips(w);
    t.setHeight(height);
    Set(w, t);
}

double TwipsLeft(const QWidget* w) {
    return Twips(w).x();
}
double TwipsTop(const QWidget* w) {
    return Twips(w).y();
}
double TwipsWidth(const QWidget* w) {
    return Twips(w).width();
}
double TwipsHeight(const QWidget* w) {
    return Twips(w).height();
}
QRectF TwipsGeometry(const QWidget* w) {
    return Twips(w);
}

void PlaceControls(std::initializer_list<PlacedControl> rows) {
    for (const PlacedControl& row : rows) {
        SetTwipsGeometry(row.make(), row.left, row.top, row.width, row.height);
    }
}

}  // namespace platform
