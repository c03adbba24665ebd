/*
 * Keeps each window's mouse pointer as a number in a property and maps it to a Qt cursor, plays
 * wave sounds from the resources while recording their names, and reports the system tray's
 * presence unless a forced answer is set.
 */
#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include "platform_ui/Ui.h"

namespace platform {

namespace {

// The number set last is kept here so GetMousePointer can give it back, even for numbers with no
// cursor of their own.
const char* const kPointerProperty = "tbMousePointer";

// Each name whose resource exists, in order, including those that found no audio device to play
// on.
QStringList& Played() {
    static QStringList names;
    return names;
}

// Empty means Qt is asked; a value overrides it.
std::optional<bool>& ForcedTray() {
    static std::optional<bool> forced;
    return forced;
}

}  // namespace

// Pointer numbers without a cursor of their own unset the window's cursor, so it shows its
// parent's.
void SetMousePointer(QWidget* window, int pointer) {
    if (!window) {
        return;
    }
    window->setProperty(kPointerProperty, pointer);
    switch (pointer) {
        case vbHourglass:
            window->setCursor(Qt::WaitCursor);
            break;
        case vbArrow:
            window->setCursor(Qt::ArrowCursor);
            break;
        case vbNoDrop:
            window->setCursor(Qt::ForbiddenCursor);
            break;
        default:
            window->unsetCursor();
            break;
    }
}

int GetMousePointer(const QWidget* window) {
    return window ? window->property(kPointerProperty).toInt() : vbDefault;
}

// The name "ding", say, looks for ":/sounds/ding.wav" and plays "qrc:/sounds/ding.wav".
bool PlayWaveResource(const QString& name) {
    const QString resource = QStringLiteral(":/sounds/%1.wav").arg(name);
    if (!QFile::exists(resource)) {
        return false;  // no such sound: silence, and nothing played
    }
    Played().append(name);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QMediaDevices::audioOutputs().isEmpty()) {
        return true;  // nowhere to play it: silence
    }
    // Owned by the application object, so it goes at the latest with it.
    auto* effect = new QSoundEffect(app);
    // The effect lives until it has played; the timer is the backstop for a device that
    // never reports the end.
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying()) {
            effect->deleteLater();
        }
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error) {
            effect->deleteLater();
        }
    });
    // Sixty seconds after the start, whatever the effect reports.
    QTimer::singleShot(60000, effect, &QObject::deleteLater);
    effect->setSource(QUrl(QStringLiteral("qrc") + resource));
    effect->play();
    return true;
}

const QStringList& PlayedSounds() {
    return Played();
}

bool SystemTrayAvailable() {
    if (const std::optional<bool>& forced = ForcedTray()) {
        return *forced;
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void ForceSystemTrayAvailable(std::optional<bool> available) {
    ForcedTray() = available;
}

}  // namespace platform
