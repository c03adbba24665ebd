#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>

class QEventLoop;
class QWidget;
class frmMain;

// The four windows that stop the schedule timer while they are open. frmSchedule, frmColorSet
// and frmAbout open modal; frmModify opens modeless.
enum class DialogKind { Schedule = 0, ColorSet = 1, About = 2, Modify = 3 };

// Every route that opens one of the four windows goes through the main window's gate, which
// keeps the timer's state in the one slot tb::SavedTimerEnabled: saved and stopped when the
// first of them opens, put back when the last one closes. The windows themselves leave the
// timer (and, for frmModify, the showing of the main window) to the gate.
class DialogGate : public QObject {
    Q_OBJECT

  public:
    // Makes a new window of one kind as a top-level window; `owner` is the main window. The
    // gate owns what it answers and deletes it once it has closed, so every opening starts
    // afresh. A null answer opens nothing.
    using Factory = std::function<QWidget*(QWidget* owner)>;
    // Registers the window of a kind; an empty function removes it. Until a kind has one, its
    // routes run their own steps and open nothing.
    static void SetFactory(DialogKind kind, Factory factory);
    static bool HasFactory(DialogKind kind);

    explicit DialogGate(frmMain& owner);
    ~DialogGate() override;

    // Opens a window of `kind`. One that is already open is brought to the front instead and
    // nothing else runs. Otherwise: the timer is saved and stopped unless another of the four is
    // open; `prepare` runs (an error there undoes the opening and passes on); the window is
    // made and shown. A modal one returns when it has closed; for frmModify the main window is
    // hidden after the showing when `hideOwner` is set, and shown again when it closes unless
    // the main window sits in the tray. Answers true when a window opened or was raised.
    bool Open(DialogKind kind, const std::function<void()>& prepare = {}, bool hideOwner = false);

    // The open window of a kind, or null.
    QWidget* Window(DialogKind kind) const;
    // How many of the four are open.
    int OpenCount() const { return openCount_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Slot {
        QPointer<QWidget> window;
        QEventLoop* loop = nullptr;  // the modal wait of the Open that showed it
        bool open = false;
    };

    void Begin();
    void End();
    void Closed(int index);
    int IndexOf(const QObject* window) const;

    frmMain& owner_;
    std::array<Slot, 4> slots_;
    int openCount_ = 0;  // windows open, plus an opening under way
};
