#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/HandlerScope.h"
#include "platform/MsgBoxCodes.h"

class QWidget;

// User-interface services: message boxes, the browse dialog, the wait for handlers, the
// pointer, twips, the tray, single instance, sounds.
namespace platform {

// The application title ("Tobrevin"), the default title of every message box.
void SetAppTitle(const QString& title);
QString AppTitle();

// Shows a message box; an empty title means the application title.
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = QString());

struct ShownBox {
    QString prompt;
    int style = 0;  // buttons + icon
    QString title;
    int answer = 0;
};

// Tests: while scripted, no box is shown; each box takes the next queued answer, or, when none
// is queued, its safe answer (Cancel, No, Abort or OK), and is recorded.
class MsgBoxScript {
  public:
    static void Begin();
    static void End();
    static bool Active();
    static void Answer(int answer);  // queue one answer
    static const std::vector<ShownBox>& Shown();
    static void ClearShown();
    // Called as each box comes up, before it is answered: what the person sees at that moment
    // (answer 0). An empty function ends it.
    static void Watch(std::function<void(const ShownBox&)> watch);
};

// The browse dialog: a tree of Desktop, My Computer and the mapped drives.
struct BrowseRequest {
    QString title;
    bool includeFiles = false;
    QString rootDrivePath;  // empty: the whole tree
};
struct BrowseResult {
    QString path;         // drive path; empty for an item with no path (My Computer)
    QString displayName;  // the tree's name of the chosen item
};
std::optional<BrowseResult> BrowseForFolder(QWidget* owner, const BrowseRequest& request);
// Tests: answer browse dialogs by function (nullopt = Cancel); an empty function ends it.
void SetBrowseScript(std::function<std::optional<BrowseResult>(const BrowseRequest&)> script);

// Installs the real shell progress window and error box (see Shell.h) on the UI thread.
void InstallShellUi();

// Twips to logical pixels (15 twips a pixel).
constexpr int TwipsPerPixel = 15;
inline int Tw(double twips) {
    return static_cast<int>(twips >= 0 ? twips / TwipsPerPixel + 0.5 : twips / TwipsPerPixel - 0.5);
}
inline double ToTwips(int pixels) {
    return pixels * double(TwipsPerPixel);
}

// MousePointer: a property of a window (vbDefault 0, vbHourglass 11), not a stack.
enum MousePointerValue : int { vbDefault = 0, vbArrow = 1, vbHourglass = 11, vbNoDrop = 12 };
void SetMousePointer(QWidget* window, int pointer);
int GetMousePointer(const QWidget* window);

// Single instance for this user: true when this is the only running copy.
class SingleInstance {
  public:
    static bool Acquire();  // false when another copy holds the lock
    static void Release();
};

// Plays one of the wave resources BACKUP, RESTORE, DELETE, DING, asynchronously. A missing
// resource is silence and answers false; a missing audio device is silence too. Tests read the
// names played (only sounds whose resource is there).
bool PlayWaveResource(const QString& name);
const QStringList& PlayedSounds();

// The tray: QSystemTrayIcon where the desktop has one. Tests force the answer.
bool SystemTrayAvailable();
void ForceSystemTrayAvailable(std::optional<bool> available);

// The end of the desktop session, SIGTERM and SIGINT call `close` on the UI thread.
void InstallSessionEndHandler(std::function<void()> close);

}  // namespace platform
