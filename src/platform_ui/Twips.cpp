#include "platform_ui/Twips.h"

#include <QVariant>
#include <QWidget>
#include <cmath>

#include "platform_ui/Ui.h"

namespace platform {
namespace {

constexpr const char* kLeft = "tbTwipsLeft";
constexpr const char* kTop = "tbTwipsTop";
constexpr const char* kWidth = "tbTwipsWidth";
constexpr const char* kHeight = "tbTwipsHeight";

double Read(const QWidget* w, const char* name, int pixels) {
    const QVariant v = w->property(name);
    return v.isValid() ? v.toDouble() : ToTwips(pixels);
}

void Apply(QWidget* w) {
    const double l = TwipsLeft(w), t = TwipsTop(w);
    const double wd = TwipsWidth(w), ht = TwipsHeight(w);
    // Round the edges, not the sizes, so neighbours meet without gaps.
    const int x = Tw(l), y = Tw(t);
    w->setGeometry(x, y, std::max(0, Tw(l + wd) - x), std::max(0, Tw(t + ht) - y));
}

}  // namespace

void SetTwipsGeometry(QWidget* w, double left, double top, double width, double height) {
    w->setProperty(kLeft, left);
    w->setProperty(kTop, top);
    w->setProperty(kWidth, width);
    w->setProperty(kHeight, height);
    Apply(w);
}

void SetTwipsLeft(QWidget* w, double left) {
    SetTwipsGeometry(w, left, TwipsTop(w), TwipsWidth(w), TwipsHeight(w));
}
void SetTwipsTop(QWidget* w, double top) {
    SetTwipsGeometry(w, TwipsLeft(w), top, TwipsWidth(w), TwipsHeight(w));
}
void SetTwipsWidth(QWidget* w, double width) {
    SetTwipsGeometry(w, TwipsLeft(w), TwipsTop(w), width, TwipsHeight(w));
}
void SetTwipsHeight(QWidget* w, double height) {
    SetTwipsGeometry(w, TwipsLeft(w), TwipsTop(w), TwipsWidth(w), height);
}

double TwipsLeft(const QWidget* w) {
    return Read(w, kLeft, w->x());
}
double TwipsTop(const QWidget* w) {
    return Read(w, kTop, w->y());
}
double TwipsWidth(const QWidget* w) {
    return Read(w, kWidth, w->width());
}
double TwipsHeight(const QWidget* w) {
    return Read(w, kHeight, w->height());
}

}  // namespace platform
