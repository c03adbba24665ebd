/*
 * Shows, opens and describes items through the desktop's file manager, reached over the session
 * D-Bus. Each public function first maps a drive path to a host path with HostOf, and does nothing
 * (or returns false) when the path cannot be mapped. CallFileManager sends one asynchronous
 * request, and its optional `failed` callback covers both a missing bus and an error reply.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

#include "platform/Drives.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"
#include "platform/ShellInternal.h"

// Showing, opening and describing items through the desktop's file manager.
namespace platform {

namespace {

using shell::TrimDrivePath;

const QString kFmService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFmPath = QStringLiteral("/org/freedesktop/FileManager1");

// Sends one file-manager request; `failed` runs when there is no file manager to take it.
void CallFileManager(const QString& method, const QString& url, std::function<void()> failed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (failed) {
            failed();
        }
        return;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(kFmService, kFmPath, kFmService, method);
    // The request's arguments are the list of item URIs and an empty startup id.
    msg << QStringList{url} << QString();
    // The call never blocks: it times out after 5000 ms, and the watcher frees itself in its own
    // finished slot.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [failed = std::move(failed)](QDBusPendingCallWatcher* w) {
                         // A timeout also counts as an error here, so `failed` runs later on the
                         // event loop, not inside this call.
                         if (w->isError() && failed) {
                             failed();
                         }
                         w->deleteLater();
                     });
}

std::optional<QString> HostOf(const QString& drivePath) {
    try {
        return DriveMap::ToHost(TrimDrivePath(drivePath));
    } catch (const RuntimeError&) {
        // Only RuntimeError is caught: an unmappable path becomes nullopt instead of an exception.
        return std::nullopt;
    }
}

}  // namespace

void ShowInFolder(const QString& drivePath) {
    const auto host = HostOf(drivePath);
    if (!host) {
        return;
    }
    // The parent folder is worked out now and captured by value, so the fallback can open the
    // folder even without a file manager.
    const QString parent = QFileInfo(*host).absolutePath();
    CallFileManager(QStringLiteral("ShowItems"), QUrl::fromLocalFile(*host).toString(),
                    [parent] { QDesktopServices::openUrl(QUrl::fromLocalFile(parent)); });
}

void ShowItemProperties(const QString& drivePath) {
    const auto host = HostOf(drivePath);
    if (!host) {
        return;
    }
    CallFileManager(QStringLiteral("ShowItemProperties"), QUrl::fromLocalFile(*host).toString(),
                    {});
}

bool OpenDocument(const QString& drivePathOrUrl) {
    const QString text = drivePathOrUrl.trimmed();
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            const QUrl url(text);
            return url.isValid() && QDesktopServices::openUrl(url);
        }
    }
    // Anything else must be a drive path of an existing item.
    if (text.size() < 3 || !text.at(0).isLetter() || text.at(1) != QLatin1Char(':') ||
        text.at(2) != QLatin1Char('\\')) {
        // "C:\a" passes this check; "C:a" or "\\srv" returns false.
        return false;
    }
    const auto host = HostOf(text);
    if (!host || !QFileInfo::exists(*host)) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(*host));
}

}  // namespace platform
