/*
 * Builds and runs the program's main window. The constructor creates every control at fixed twips
 * positions and wires its signals to the handlers. Form_Load then runs the numbered start-up
 * phases in order, and closeEvent with Form_Unload saves the settings and tears the window down.
 * Form_Load wraps most phases in Step, so one failing step does not stop start-up; it gives up
 * only when another instance holds the single-instance lock or the settings-file check fails. The
 * backup-folder list, the key-in pane and the colours are handled by free functions in namespace
 * tb, which receive the form or a KeyinPane of its controls. From the end of construction until
 * unload or destruction, a file-wide pointer and the main link refer to the window, and loaded_,
 * unloading_ and unloaded_ record where it is in that life.
 */
#include "mainwindow/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <optional>
#include <vector>

#include "backupdirs/BackupDirList.h"
#include "backupdirs/BackupDirRemoval.h"
#include "backupdirs/KeyinPath.h"
#include "colours/ColorModel.h"
#include "core/ConfigSave.h"
#include "core/Convert.h"
#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "entries/FolderBackup.h"
#include "entries/MirrorLayout.h"
#include "mainwindow/TrayIcon.h"
#include "platform/Drives.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/RuntimeError.h"
#include "platform/TempFiles.h"
#include "platform_ui/ControlTable.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

using namespace tb;

using platform::Control;
using platform::ControlElement;
using platform::Make;
using platform::PlaceControls;
using platform::SetTwipsGeometry;
using platform::TwipsHeight;
using platform::TwipsLeft;
using platform::TwipsTop;
using platform::TwipsWidth;

namespace {

// Set at the end of the constructor and cleared by Form_Unload or the destructor. MainForm
// therefore returns null before construction completes and after unload.
frmMain* gMainForm = nullptr;

// The window's fixed outer size in twips; the toolbar's width also uses kFormWidth.
constexpr double kFormWidth = 8250;
constexpr double kFormHeight = 5430;
constexpr int kDesignRows = 1;  // row 0 exists at design; later rows are made at run time

// Runs one step of a phase; an error skips the step and the phase goes on.
template <typename F>
void Step(F&& f) {
    // Every Step in this file relies on this: a failing picture load, caption or settings read
    // ends only that step, and the surrounding phase keeps running.
    Quiet(f);
}

QString Res(MessageId id) {
    return LoadResString(id);
}

QString ElementName(const char* base, int index) {
    // Builds names such as "cmdBackup_0"; index 0 is the design row that CreateControls makes.
    return QStringLiteral("%1_%2").arg(QLatin1String(base)).arg(index);
}

// The button face: graphical buttons show their back colour.
void MakeGraphical(QPushButton* b) {
    // The palette's back colour is painted only on a widget that fills its background, and a
    // non-flat button draws its face.
    b->setAutoFillBackground(true);
    b->setFlat(false);
}

}  // namespace

// Null until a frmMain finishes its constructor, and null again after Form_Unload or destruction,
// so callers must check it.
frmMain* MainForm() {
    return gMainForm;
}

// The order matters: controls are created and connected, FollowTheList runs, and only then are the
// global pointer and the main link set, so MainForm() stays null while construction is unfinished.
// WA_DeleteOnClose is off, so closing does not delete the object.
frmMain::frmMain() : QWidget(nullptr) {
    setObjectName("frmMain");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint);
    // Fixed size, because every twips position below assumes this exact area.
    setFixedSize(platform::Tw(kFormWidth), platform::Tw(kFormHeight));
    QFont f(QStringLiteral("AR PL UMing TW"));
    f.setPixelSize(12);
    setFont(f);
    // If the icon resource is missing, the default icon stays and construction goes on.
    Step([&] { setWindowIcon(QIcon(LoadResPicture(QStringLiteral("app")))); });
    CreateControls();
    FollowTheList();
    gMainForm = this;
    SetMainLink(this);
}

// Each registration is cleared only while it still points here, so destroying this window leaves
// another window's registration alone.
frmMain::~frmMain() {
    if (gMainForm == this) {
        gMainForm = nullptr;
    }
    if (MainLink() == this) {
        SetMainLink(nullptr);
    }
}

// Creates every control, with geometry in twips relative to its parent. Only row 0 of the list is
// made here; it stays hidden and is the template for rows made at run time, and ConnectRow(0)
// wires it like the later rows.
void frmMain::CreateControls() {
    // Toolbar with its ten buttons.
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName("Toolbar1");
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setIconSize(QSize(24, 24));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    SetTwipsGeometry(Toolbar1, 0, 0, kFormWidth, 600);
    // Eleven slots, so buttons are numbered 1 to 10 and slot 0 stays null; SetToolTips and
    // Toolbar1_ButtonClick use the same 1-based numbers.
    Toolbar1Buttons.assign(11, nullptr);
    for (int i = 1; i <= 10; ++i) {
        QIcon icon;
        Step([&] {
            // Resource names are zero-padded to two digits: button 3 loads "toolbar03" and button
            // 10 loads "toolbar10". A failed load leaves an empty icon.
            icon = QIcon(LoadResPicture(QStringLiteral("toolbar%1").arg(i, 2, 10, QChar('0'))));
        });
        QAction* a = Toolbar1->addAction(icon, QString());
        a->setObjectName(QStringLiteral("Toolbar1_%1").arg(i));
        // i is captured by value, so each action reports its own number.
        connect(a, &QAction::triggered, this, [this, i] { Toolbar1_ButtonClick(i); });
        Toolbar1Buttons[i] = a;
    }
    // The minimise button on the toolbar, and the row above the list.
    QWidget* const form = this;
    // Each Control entry names the member to fill, its parent, the object name and the twips left,
    // top, width and height. Picture1 sits at the toolbar's right end and holds cmdMinimize.
    PlaceControls({
        Control(Picture1, Toolbar1, "Picture1", 8010, 48, 195, 228),
        Control(cmdMinimize, Picture1, "cmdMinimize", 0, 0, 144, 180),
        Control(cboFileList, form, "cboFileList", 72, 672, 5004, 276),
        Control(cmdTargetSource, form, "cmdTargetSource", 5160, 672, 555, 300),
        Control(cmdProperties, form, "cmdProperties", 5724, 672, 555, 300),
        Control(cmdRemoveOne, form, "cmdRemoveOne", 6300, 672, 924, 300),
        Control(cmdRemoveAll, form, "cmdRemoveAll", 7236, 672, 924, 300),
    });

    // The list pane: a bordered container, the scrolled canvas inside it and the scroll bar.
    picContainer = Make<QFrame>(this, "picContainer");
    // A sunken 2-pixel panel. autoFillBackground is required before the palette's Window colour is
    // painted.
    picContainer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picContainer->setLineWidth(2);
    picContainer->setAutoFillBackground(true);
    {
        QPalette p = picContainer->palette();
        p.setColor(QPalette::Window, QColor(0xFF, 0xE0, 0xC0));
        picContainer->setPalette(p);
    }
    SetTwipsGeometry(picContainer, 72, 1008, 5004, 3228);
    picContainerInner = Make<QWidget>(picContainer, "picContainerInner");
    // The inner widget takes the frame's contents rect, so its children sit inside the border.
    // LayoutListPane sets it again after the container is resized.
    picContainerInner->setGeometry(picContainer->contentsRect());
    // The scroll bar and the list canvas share the inner widget, and the scroll bar is made first.
    VScroll1 = new QScrollBar(Qt::Vertical, picContainerInner);
    VScroll1->setObjectName("VScroll1");
    SetTwipsGeometry(VScroll1, 4680, 0, 276, 3180);
    picListWindow = Make<QWidget>(picContainerInner, "picListWindow");
    SetTwipsGeometry(picListWindow, 0, 0, 4884, 3252);
    // Without this raise, the canvas, created after the scroll bar, would cover it.
    VScroll1->raise();

    // The design row 0 consists of an icon, a name label, a name box and three buttons, all hidden
    // until rows are built.
    auto* icon = Make<QLabel>(picListWindow, "picIcon_0");
    SetTwipsGeometry(icon, 72, 60, 270, 312);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* name = Make<QLabel>(picListWindow, "lblBackupName_0");
    SetTwipsGeometry(name, 408, 72, 960, 312);
    // Translucent, so the list pane's back colour shows through the label.
    name->setAttribute(Qt::WA_TranslucentBackground);
    {
        QPalette p = name->palette();
        p.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
        name->setPalette(p);
    }
    auto* txt = Make<QLineEdit>(picListWindow, "txtBackupName_0");
    SetTwipsGeometry(txt, 1380, 0, 1776, 312);
    QFont rowFont(QStringLiteral("AR PL UMing TW"));
    rowFont.setPointSizeF(7.5);
    // Each row button is 456 twips wide at the given left, in the smaller row font. The lefts
    // 3216, 3684 and 4152 lie 468 apart, which leaves a 12-twip gap between buttons.
    auto makeRowButton = [&](const char* base, double left) {
        auto* b = Make<QPushButton>(picListWindow, ElementName(base, 0).toLatin1().constData());
        SetTwipsGeometry(b, left, 0, 456, 312);
        b->setFont(rowFont);
        MakeGraphical(b);
        return b;
    };
    // The six per-row vectors stay parallel: element i of each one belongs to row i.
    picIcon.push_back(icon);
    lblBackupName.push_back(name);
    txtBackupName.push_back(txt);
    cmdBackup.push_back(makeRowButton("cmdBackup", 3216));
    cmdRestore.push_back(makeRowButton("cmdRestore", 3684));
    cmdDelete.push_back(makeRowButton("cmdDelete", 4152));
    for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(name),
                       static_cast<QWidget*>(txt), static_cast<QWidget*>(cmdBackup[0]),
                       static_cast<QWidget*>(cmdRestore[0]), static_cast<QWidget*>(cmdDelete[0])}) {
        w->hide();
    }
    // Fails to compile if kDesignRows changes, because the code above makes exactly one design
    // row.
    static_assert(kDesignRows == 1);

    // The rest of the window, in tab order.
    PlaceControls({
        Control(Image1, picListWindow, "Image1", 3180, 360, 240, 240),
        Control(Image2, picListWindow, "Image2", 3030, 660, 480, 480),
        // The schedule strip.
        Control(imgDisplay, form, "imgDisplay", 5160, 1005, 195, 195),
        Control(imgSchedule, form, "imgSchedule", 5430, 1005, 240, 240),
        Control(imgOnce, form, "imgOnce", 5670, 1005, 240, 240),
        Control(imgSaveDone, form, "imgSaveDone", 5910, 1005, 240, 240),
        Control(imgNoSchedule, form, "imgNoSchedule", 6150, 1005, 240, 240),
        Control(lblSchedule, form, "lblSchedule", 5445, 1035, 2715, 180),
        // The properties pane.
        Control(fraProperties, form, "fraProperties", 5160, 1260, 3000, 1452),
        Control(lblName, fraProperties, "lblName", 108, 204, 2796, 180),
        Control(lblType, fraProperties, "lblType", 108, 438, 2796, 180),
        Control(lblSize, fraProperties, "lblSize", 108, 672, 2796, 180),
        Control(lblCreateDate, fraProperties, "lblCreateDate", 108, 906, 2796, 180),
        Control(lblModifiedDate, fraProperties, "lblModifiedDate", 108, 1140, 2796, 180),
        // The settings pane, and the key-in pane that covers it.
        Control(fraSettings, form, "fraSettings", 5160, 2664, 3000, 1572),
        Control(chkAutoStart, fraSettings, "chkAutoStart", 90, 240, 2820, 180),
        Control(chkImmediateSave, fraSettings, "chkImmediateSave", 90, 510, 2820, 180),
        Control(chkSound, fraSettings, "chkSound", 90, 780, 2820, 180),
        ControlElement(optRecycle, fraSettings, "optRecycle", 90, 1050, 2880, 180),
        ControlElement(optRecycle, fraSettings, "optRecycle", 90, 1305, 2880, 180),
        Control(fraBackupDir, form, "fraBackupDir", 5160, 2664, 3000, 1572),
        Control(lblBackupDirPath, fraBackupDir, "lblBackupDirPath", 120, 192, 2820, 180),
        Control(txtBackupDirPath, fraBackupDir, "txtBackupDirPath", 96, 444, 2796, 300),
        Control(chkTargetDir, fraBackupDir, "chkTargetDir", 90, 852, 2820, 180),
        ControlElement(cmdKeyinPath, fraBackupDir, "cmdKeyinPath", 120, 1140, 876, 348),
        ControlElement(cmdKeyinPath, fraBackupDir, "cmdKeyinPath", 1068, 1140, 876, 348),
        ControlElement(cmdKeyinPath, fraBackupDir, "cmdKeyinPath", 2016, 1140, 876, 348),
        // The backup-folder frame at the bottom.
        Control(fraLocation, form, "fraLocation", 72, 4272, 8076, 1080),
        Control(lblBackupDir, fraLocation, "lblBackupDir", 96, 240, 1116, 180),
        Control(cboBackupDirList, fraLocation, "cboBackupDirList", 1176, 180, 3828, 276),
        Control(cmdBackupDir, fraLocation, "cmdBackupDir", 5112, 180, 792, 324),
        Control(cmdKeyinBackupDir, fraLocation, "cmdKeyinBackupDir", 5964, 180, 1176, 324),
        Control(cmdTargetBackup, fraLocation, "cmdTargetBackup", 7200, 180, 792, 324),
        Control(lblBackupDate, fraLocation, "lblBackupDate", 90, 570, 1020, 180),
        Control(lblBackupLoc, fraLocation, "lblBackupLoc", 90, 810, 1020, 180),
        Control(lblBackupTime, fraLocation, "lblBackupTime", 1200, 570, 0, 180),
        Control(lblBackupPath, fraLocation, "lblBackupPath", 1200, 810, 0, 180),
        Control(cmdDeleteBackupdir, fraLocation, "cmdDeleteBackupdir", 5112, 570, 1725, 420),
        ControlElement(optDeleteDir, fraLocation, "optDeleteDir", 6870, 570, 1125, 180),
        ControlElement(optDeleteDir, fraLocation, "optDeleteDir", 6870, 810, 1125, 180),
    });

    // Image1 and Image2 sit on the list canvas and stay hidden; each picture load is its own Step,
    // so one failing load does not stop the other.
    Image1->hide();
    Image2->hide();
    Step([&] { Image1->setPixmap(LoadResPicture(QStringLiteral("Image1"))); });
    Step([&] { Image2->setPixmap(LoadResPicture(QStringLiteral("Image2"))); });
    // Ticks once a second into the schedule object. Nothing here starts it: Form_Load's last phase
    // calls schedule_.StartTimer, and Form_Unload stops it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { schedule_.Timer1_Timer(); });

    imgDisplay->setScaledContents(true);
    // The four schedule pictures load "schedule0" to "schedule3" in this order and start hidden;
    // imgDisplay scales whatever picture it is given.
    QLabel* const scheduleImages[] = {imgSchedule, imgOnce, imgSaveDone, imgNoSchedule};
    for (int i = 0; i < 4; ++i) {
        QLabel* l = scheduleImages[i];
        Step([&] { l->setPixmap(LoadResPicture(QStringLiteral("schedule%1").arg(i))); });
        l->hide();
    }

    // These defaults apply until LoadSettingsSection reads the file: sound on, the first recycle
    // option and the first delete-folder option.
    chkSound->setChecked(true);
    // The button group makes the pair exclusive, and ids 0 and 1 match the indexes stored in
    // RecycleChoice.
    auto* recycleGroup = new QButtonGroup(fraSettings);
    for (int i = 0; i < 2; ++i) {
        recycleGroup->addButton(optRecycle[size_t(i)], i);
    }
    optRecycle[0]->setChecked(true);

    // The key-in pane starts hidden; SetCaptions moves it over the settings pane.
    fraBackupDir->hide();
    for (QPushButton* b : cmdKeyinPath) {
        // Enter on a focused button of the pane clicks it, as Space does.
        b->setAutoDefault(true);
    }
    // Tab goes from the check box to the path box, then through the three pane buttons in order.
    setTabOrder(chkTargetDir, txtBackupDirPath);
    setTabOrder(txtBackupDirPath, cmdKeyinPath[0]);
    setTabOrder(cmdKeyinPath[0], cmdKeyinPath[1]);
    setTabOrder(cmdKeyinPath[1], cmdKeyinPath[2]);

    // The same exclusive pair for the delete choice, with ids 0 and 1 matching DeleteDirChoice.
    auto* deleteGroup = new QButtonGroup(fraLocation);
    for (int i = 0; i < 2; ++i) {
        deleteGroup->addButton(optDeleteDir[size_t(i)], i);
    }
    optDeleteDir[0]->setChecked(true);

    // The tray popup menu: never in a menu bar.
    mnuSelection = new QMenu(this);
    mnuSelection->setObjectName("mnuSelection");
    // items and itemNames are parallel arrays of eight; the loop stores each new action through
    // its member pointer and names it.
    QAction** items[] = {&mnuMaxWindow,    &mnuBackupAll, &mnuSchedule, &mnuColor,
                         &mnuModification, &mnuHelp,      &mnuAbout,    &mnuExit};
    const char* itemNames[] = {"mnuMaxWindow",    "mnuBackupAll", "mnuSchedule", "mnuColor",
                               "mnuModification", "mnuHelp",      "mnuAbout",    "mnuExit"};
    for (int i = 0; i < 8; ++i) {
        *items[i] = mnuSelection->addAction(QString());
        (*items[i])->setObjectName(itemNames[i]);
    }

    // Events: checks and options raise Click whenever their value changes, from code too.
    connect(chkAutoStart, &QCheckBox::toggled, this, [this] {
        // HandlerScope marks a handler as running, and closeEvent defers any close that arrives
        // while Depth() is above zero.
        platform::HandlerScope scope;
        chkAutoStart_Click();
    });
    for (int i = 0; i < 2; ++i) {
        // toggled fires for both buttons of the pair, and only the button turned on calls the
        // handler, so each change runs it once.
        connect(optRecycle[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                platform::HandlerScope scope;
                optRecycle_Click(i);
            }
        });
        connect(optDeleteDir[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                // Only the choice is stored here; SaveSettings writes it later.
                DeleteDirChoice = i;
            }
        });
    }
    ConnectCommands();

    // The list: scrolling, the two combos (Click follows every change of the selection, from
    // code too) and the buttons that act on the selection.
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
    // currentIndexChanged also fires when code changes the index, for example SetIndex(0) in
    // BuildRowsPhase, so the click handler runs then too.
    connect(cboFileList, &QComboBox::currentIndexChanged, this, [this] {
        platform::HandlerScope scope;
        cboFileList_Click();
    });
    // This handler runs without a HandlerScope, so a close that arrives during it is not deferred.
    connect(cboBackupDirList, &QComboBox::currentIndexChanged, this,
            [this] { cboBackupDirList_Click(); });
    connect(cmdProperties, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdProperties_Click();
    });
    connect(cmdTargetSource, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdTargetSource_Click();
    });
    connect(cmdTargetBackup, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdTargetBackup_Click();
    });
    connect(cmdBackupDir, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdBackupDir_Click();
    });
    connect(cmdKeyinBackupDir, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdKeyinBackupDir_Click();
    });
    for (int i = 0; i < 3; ++i) {
        connect(cmdKeyinPath[size_t(i)], &QPushButton::clicked, this, [this, i] {
            platform::HandlerScope scope;
            cmdKeyinPath_Click(i);
        });
    }
    // Enter in the path box goes straight to the key-in functions with the pane's controls,
    // without a HandlerScope.
    connect(txtBackupDirPath, &QLineEdit::returnPressed, this,
            [this] { tb::txtBackupDirPath_Enter(KeyinControls()); });
    connect(cmdDeleteBackupdir, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdDeleteBackupdir_Click();
    });
    connect(cmdRemoveOne, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdRemoveOne_Click();
    });
    connect(cmdRemoveAll, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdRemoveAll_Click();
    });
    // Row 0 is wired in the same way as the rows made later.
    ConnectRow(0);
    InstallDropTargets();
}

// Runs the start-up phases in order. It returns false only when another instance is running or the
// settings-file check fails; each later phase is guarded by Step, so a failure there still ends
// with the window shown and whatever was loaded. loaded_ is set only at the very end.
bool frmMain::Form_Load() {
    platform::HandlerScope scope;

    // 1. Title.
    platform::SetAppTitle(QStringLiteral("Tobrevin"));
    setWindowTitle(platform::AppTitle());

    // 2. Single instance.
    if (!platform::SingleInstance::Acquire()) {
        // The splash would cover the box under a window manager that keeps splashes above.
        CloseSplash();
        platform::MsgBox(QStringLiteral("Tobrevin ") + Res(MsgAlreadyRunning),
                         platform::vbExclamation);
        Delay(1);
        return false;
    }
    // The settings file must be usable, or the user must know that nothing will be saved.
    if (!CheckConfigFileAtStart()) {
        // Releases the lock taken above, so a later start is not refused.
        platform::SingleInstance::Release();
        return false;
    }

    // What a killed run left of its temporary files in the user's folders goes; this run
    // journals its own beside the settings file.
    Step([] {
        // The journal path is the program folder's list file, mapped to a host path by
        // DriveMap::ToHost.
        platform::StartTempJournal(
            platform::DriveMap::ToHost(ProgramDir + QStringLiteral("TbTempFiles.lst")));
    });

    // 3. The browse dialog starts at the desktop.
    BrowseRoot = 0;

    // 4. Centre on the screen.
    Step([&] {
        // Centres the window within the available geometry; with no primary screen, the window
        // stays where it is.
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect g = s->availableGeometry();
            // For example, a 1920 by 1040 area at (0, 0) and a 550 by 362 window give a position
            // of (685, 339).
            move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
        }
    });

    // 5. Tooltips of the toolbar and the list.
    SetToolTips();

    // The phases that read the settings file see it as it stands now, and the repairs they
    // write replace it once, at the end of the last of them.
    std::optional<platform::ProfileGroup> settings;
    // The ProfileGroup is built over ConfigFile and lives until the reset after phase 12, so
    // phases 6 to 12 all read and repair within this one group.
    Step([&] { settings.emplace(ConfigFile); });

    // 6. Colours.
    Step([&] { ReadBackColor(); });
    // Applies whatever ListBackColor holds once ReadBackColor has run; the other colours are read
    // afterwards.
    Step([&] { SetBackColor(ListBackColor); });
    Step([&] { ReadOtherColor(); });

    // 7. Captions and tooltips of the other controls.
    SetCaptions();

    // 8. Layout of the list pane.
    LayoutListPane();

    // 9. [Settings].
    LoadSettingsSection();

    // 10. [Schedule] with the next run.
    Step([&] { schedule_.LoadSchedule(); });

    // 11. [BackupFile].
    LoadBackupFileSection();

    // 12. [BackupDir].
    Step([&] { LoadBackupDirSection(*this); });
    // The group ends here, after [BackupDir] and before the rows are built, rather than at the end
    // of Form_Load.
    settings.reset();

    // 13. Rows.
    BuildRowsPhase();

    // The removals of given-up first copies that the last run's end cut short are finished.
    Step([&] {
        // Collects one mirror folder per list entry, built from its source and backup folder, and
        // passes the whole set at once.
        std::vector<EntryPath> mirrors;
        for (int i = 0; i < lstHiddenList.count(); ++i) {
            const BackupEntry& e = lstHiddenList.at(i);
            mirrors.push_back(MirrorFolderOf(e.source, e.dir));
        }
        FinishDiscardedCopies(mirrors);
    });

    // 14. Timer and schedule picture.
    Step([&] { schedule_.StartTimer(); });

    // 15. Show the window; the splash goes.
    show();
    // CloseSplash closes any top-level widget named frmLogo; with no splash open, it does nothing.
    CloseSplash();
    loaded_ = true;
    return true;
}

// Finds the splash by its object name among the top-level widgets. If none is present, nothing
// happens; if several match, all of them are closed.
void frmMain::CloseSplash() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmLogo")) {
            w->close();
        }
    }
}

// The tip array is 0-based while the buttons are 1-based, hence tips[i - 1]: button 1 gets
// MsgToolbarChooseSource and button 10 gets MsgToolbarExit.
void frmMain::SetToolTips() {
    const MessageId tips[] = {MsgToolbarChooseSource,
                              MsgToolbarBackupAll,
                              MsgToolbarRestoreAll,
                              MsgToolbarDeleteAll,
                              MsgToolbarAttributesAndExtensions,
                              MsgToolbarScheduleSettings,
                              MsgSetColours,
                              MsgHelp,
                              MsgToolbarAbout,
                              MsgToolbarExit};
    for (int i = 1; i <= 10; ++i) {
        Step([&] { Toolbar1Buttons[i]->setToolTip(Res(tips[i - 1])); });
    }
    Step([&] { imgDisplay->setToolTip(Res(MsgScheduleState)); });
    Step([&] { lblSchedule->setToolTip(Res(MsgScheduleTime)); });
    Step([&] { cmdMinimize->setToolTip(Res(MsgMinimizeToIcon)); });
    Step([&] { cboFileList->setToolTip(Res(MsgFileList)); });
    Step([&] { picListWindow->setToolTip(Res(MsgQuickButtonArea)); });
}

// Each caption and tip is its own Step, so a missing string leaves only that control bare. The
// caption helper accepts any type with setText, which covers labels, buttons, check boxes and menu
// actions.
void frmMain::SetCaptions() {
    auto caption = [&](auto* w, MessageId id) { Step([&] { w->setText(Res(id)); }); };
    auto tip = [&](QWidget* w, MessageId id) { Step([&] { w->setToolTip(Res(id)); }); };
    caption(cmdTargetSource, MsgTarget);
    tip(cmdTargetSource, MsgShowSourceLocation);
    caption(cmdProperties, MsgProperties);
    tip(cmdProperties, MsgShowSourceProperties);
    caption(cmdRemoveOne, MsgRemoveThisItem);
    tip(cmdRemoveOne, MsgRemoveChosenWithCopies);
    caption(cmdRemoveAll, MsgRemoveAll);
    tip(cmdRemoveAll, MsgClearListWithCopies);
    caption(lblName, MsgNameLabel);
    caption(lblType, MsgTypeLabel);
    caption(lblSize, MsgSizeLabel);
    caption(lblCreateDate, MsgCreatedLabel);
    caption(lblModifiedDate, MsgModifiedLabel);
    caption(chkAutoStart, MsgStartWithWindows);
    caption(chkImmediateSave, MsgBackupOnAdd);
    tip(chkImmediateSave, MsgAutoBackupOnAdd);
    caption(chkSound, MsgSoundPrompts);
    tip(chkSound, MsgSoundWhenAllDone);
    caption(optRecycle[0], MsgDeleteToRecycleBin);
    caption(optRecycle[1], MsgDeletePermanently);
    // The key-in pane covers the settings pane exactly whenever it is shown.
    Step([&] {
        // Copies the settings pane's position and size, so the key-in pane lies exactly over it
        // while staying hidden until it is needed.
        SetTwipsGeometry(fraBackupDir, TwipsLeft(fraSettings), TwipsTop(fraSettings),
                         TwipsWidth(fraSettings), TwipsHeight(fraSettings));
        fraBackupDir->hide();
    });
    caption(lblBackupDirPath, MsgEnterBackupDirPath);
    caption(cmdKeyinPath[0], MsgApply);
    tip(cmdKeyinPath[0], MsgMakeThenEnterAnother);
    caption(cmdKeyinPath[1], MsgCancel);
    tip(cmdKeyinPath[1], MsgCancelMakeNothing);
    caption(cmdKeyinPath[2], MsgClose);
    tip(cmdKeyinPath[2], MsgClose);
    tip(cboBackupDirList, MsgBackupDirList);
    caption(cmdBackupDir, MsgBrowse);
    tip(cmdBackupDir, MsgSelectBackupDir);
    caption(cmdKeyinBackupDir, MsgKeyinCreate);
    tip(cmdKeyinBackupDir, MsgTypePathToMakeBackupDir);
    caption(chkTargetDir, MsgShowBackupDirWhenMade);
    tip(chkTargetDir, MsgShowBackupDirWhenMadeTip);
    caption(cmdDeleteBackupdir, MsgDeleteBackupDir);
    tip(cmdDeleteBackupdir, MsgDeleteFolderOrRecord);
    caption(optDeleteDir[0], MsgListRecord);
    tip(optDeleteDir[0], MsgRecordOnlyNoFiles);
    caption(optDeleteDir[1], MsgDeleteEverything);
    tip(optDeleteDir[1], MsgFolderFilesAndRecord);
    caption(cmdTargetBackup, MsgTarget);
    tip(cmdTargetBackup, MsgShowCopyLocation);
    caption(lblBackupDir, MsgBackupDirLabel);
    caption(lblBackupDate, MsgBackupDateLabel);
    caption(lblBackupLoc, MsgBackupPathLabel);
    caption(lblBackupName[0], MsgBackupNameLabel);
    caption(cmdBackup[0], MsgBackup);
    tip(cmdBackup[0], MsgCopyIntoBackupDir);
    caption(cmdRestore[0], MsgRestore);
    tip(cmdRestore[0], MsgRestoreToOriginalPlace);
    caption(cmdDelete[0], MsgDelete);
    tip(cmdDelete[0], MsgDeleteFromBackupDir);
    caption(mnuMaxWindow, MsgMaximize);
    caption(mnuBackupAll, MsgMenuBackupAll);
    caption(mnuSchedule, MsgScheduleSettings);
    caption(mnuColor, MsgMenuColours);
    caption(mnuModification, MsgMenuFileSettingsWindow);
    caption(mnuHelp, MsgHelp);
    caption(mnuAbout, MsgMenuAbout);
    caption(mnuExit, MsgMenuExit);
    Toolbar1->update();
}

// Sizes the design row and the list pane from h, the height of cmdBackup[0]. The canvas is ten
// rows tall, the container is slightly taller with its bottom aligned to the settings pane's
// bottom, and the scroll bar steps one row at a time and pages three.
void frmMain::LayoutListPane() {
    const double h = TwipsHeight(cmdBackup[0]);
    Step([&] {
        // The icon and the name label sit lower by fixed fractions of h; for h = 312, they go to
        // about 60 and 72 twips, the design positions.
        platform::SetTwipsTop(picIcon[0], h * 0.1923);
        platform::SetTwipsTop(lblBackupName[0], h * 0.23077);
    });
    Step([&] {
        for (QWidget* w :
             {static_cast<QWidget*>(txtBackupName[0]), static_cast<QWidget*>(cmdBackup[0]),
              static_cast<QWidget*>(cmdRestore[0]), static_cast<QWidget*>(cmdDelete[0])}) {
            platform::SetTwipsTop(w, 0);
        }
    });
    Step([&] {
        for (QWidget* w :
             {static_cast<QWidget*>(cmdRestore[0]), static_cast<QWidget*>(cmdDelete[0]),
              static_cast<QWidget*>(picIcon[0]), static_cast<QWidget*>(lblBackupName[0])}) {
            platform::SetTwipsHeight(w, h);
        }
    });
    // frameWidth is in pixels, so it is converted to twips and removed from both sides.
    const double border = platform::ToTwips(picContainer->frameWidth());
    const double innerWidth = TwipsWidth(picContainer) - 2 * border;
    // Ten rows high: for h = 312, the canvas is 3120 twips tall.
    Step([&] { SetTwipsGeometry(picListWindow, 0, 0, innerWidth, 10 * h); });
    Step([&] {
        // A 3120-twip canvas gives a container of about 3168 twips. With the settings pane's
        // bottom at 2664 + 1572 = 4236, the container's top goes to 1068.
        platform::SetTwipsHeight(picContainer, TwipsHeight(picListWindow) * 1.0153);
        platform::SetTwipsTop(picContainer, TwipsTop(fraSettings) + TwipsHeight(fraSettings) -
                                                TwipsHeight(picContainer));
        // The inner widget is refitted after the container's height changes; otherwise the scroll
        // bar and canvas would keep the old size.
        picContainerInner->setGeometry(picContainer->contentsRect());
    });
    Step([&] {
        const double innerHeight = TwipsHeight(picContainer) - 2 * border;
        SetTwipsGeometry(VScroll1, innerWidth - TwipsWidth(VScroll1), 0, TwipsWidth(VScroll1),
                         innerHeight);
        // The range starts at the first row's top, which is 0 after the step above, so the minimum
        // value shows the first row.
        VScroll1->setMinimum(static_cast<int>(TwipsTop(cmdBackup[0])));
        VScroll1->setValue(VScroll1->minimum());
        VScroll1->setSingleStep(static_cast<int>(h));
        // A page is three rows: for h = 312, the steps are 312 and 936.
        VScroll1->setPageStep(3 * VScroll1->singleStep());
    });
}

// Reads six 0/1 keys from [Settings]. A non-numeric or out-of-range value counts as 0 and 0 is
// written back, while a numeric value too large to convert counts as 0 without a write. The second
// Step applies the value to its control, so a failed read still applies 0.
void frmMain::LoadSettingsSection() {
    static const char* const kKeys[] = {"AutoStart", "ImmediateSave", "PlaySound",
                                        "Recycle",   "TargetDir",     "DeleteDir"};
    for (const char* key : kKeys) {
        const QString k = QString::fromLatin1(key);
        int value = 0;
        Step([&] {
            const QString t = ReadConfigString(QStringLiteral("Settings"), k);
            bool write = false;
            if (!IsNumeric(t)) {
                write = true;
            } else {
                try {
                    value = ToInteger(t);
                } catch (const platform::RuntimeError&) {
                    // Too large for the setting: it counts as off, and the file keeps its text
                    // until the next save.
                    value = 0;
                }
                // Values such as 2 or -1 become 0 and are repaired in the file.
                if (value < 0 || value > 1) {
                    value = 0;
                    write = true;
                }
            }
            if (write) {
                // Each repair is its own ConfigSave, committed straight away and quietly.
                ConfigSave repair;
                repair.WriteString(QStringLiteral("Settings"), k, QStringLiteral("0"));
                repair.CommitQuietly();
            }
        });
        Step([&] {
            if (k == QLatin1String("AutoStart")) {
                chkAutoStart->setChecked(value == 1);
            } else if (k == QLatin1String("ImmediateSave")) {
                chkImmediateSave->setChecked(value == 1);
            } else if (k == QLatin1String("PlaySound")) {
                chkSound->setChecked(value == 1);
            } else if (k == QLatin1String("Recycle")) {
                RecycleChoice = value;
                // value is 0 or 1 here, so the index is within the pair.
                optRecycle[value]->setChecked(true);
                // FileOpFlags follows the checked option, so it is set after setChecked;
                // optRecycle_Click derives it the same way.
                FileOpFlags = optRecycle[0]->isChecked() ? 80 : 16;
            } else if (k == QLatin1String("TargetDir")) {
                chkTargetDir->setChecked(value == 1);
            } else {
                DeleteDirChoice = value;
                optDeleteDir[value]->setChecked(true);
            }
        });
    }
}

// Rebuilds lstHiddenList from [BackupFile]. Each key is joined with its value into one record and
// parsed by BackupEntry::FromRecord. Keys seen before in another case, values under 13 characters,
// and entries with a source under 4 or a folder under 3 characters are skipped; once append
// reports the list full, every later key is skipped too.
void frmMain::LoadBackupFileSection() {
    QStringList keys;
    Step([&] { keys = ReadSectionKeys(QStringLiteral("BackupFile")); });
    lstHiddenList.clear();
    QStringList seen;  // upper-cased names already loaded
    for (const QString& key : keys) {
        Step([&] {
            // The file matches keys without regard to case: a second key that differs only
            // in case would read the first one's value again.
            const QString upper = key.toUpper();
            if (seen.contains(upper)) {
                return;
            }
            const QString value = ReadConfigString(QStringLiteral("BackupFile"), key);
            if (value.size() < 13) {
                return;
            }
            const BackupEntry entry = BackupEntry::FromRecord(key + value);
            if (entry.source.Text().size() < 4 || entry.dir.Text().size() < 3) {
                return;
            }
            if (lstHiddenList.append(entry) < 0) {
                return;  // the list is full
            }
            // Only a key that was actually loaded is recorded; a rejected key is not.
            seen.append(upper);
        });
    }
}

// With entries present, it refreshes the list and the controls, sets each row inside one
// LocationBatch, then selects row 0 and scrolls to the top. With no entries, the scroll bar is
// hidden and the first backup folder, if there is one, is selected.
void frmMain::BuildRowsPhase() {
    if (lstHiddenList.count() > 0) {
        Step([&] { RefreshAllList(); });
        Step([&] { RefreshControls(); });
        {
            // The batch spans every SetBackup call and ends at the closing brace, before SetIndex
            // runs.
            LocationBatch batch(*this);
            for (int i = 0; i < lstHiddenList.count(); ++i) {
                Step([&] { SetBackup(i); });
            }
        }
        Step([&] { SetIndex(0); });
        Step([&] { VScroll1->setValue(VScroll1->minimum()); });
        return;
    }
    Step([&] {
        VScroll1->hide();
        if (cboBackupDirList->count() > 0) {
            cboBackupDirList->setCurrentIndex(0);
        }
    });
}

// Writes the backup list and the folder list in a ConfigSave of their own and commits it here;
// Form_Unload uses the overload below to put them into a shared save.
void frmMain::SaveBackupData() {
    ConfigSave save;
    SaveBackupData(save);
    save.Commit();
}

// Writes only into save; nothing reaches the file until the caller commits.
void frmMain::SaveBackupData(ConfigSave& save) {
    save.WriteBackupFileSection(lstHiddenList);
    WriteBackupDirSection(*this, save);
}

// --- The backup-folder list and the colours live in their own subsystems. ---

void frmMain::AddBackupDirToList(const QString& strBackupDir) {
    tb::AddBackupDirToList(*this, strBackupDir);
}

bool frmMain::BackupDirExists(const QString& strKeyinPath) {
    return tb::BackupDirExists(*this, strKeyinPath);
}

void frmMain::cboBackupDirList_Click() {
    tb::cboBackupDirList_Click(*this);
}

void frmMain::cmdBackupDir_Click() {
    tb::cmdBackupDir_Click(*this);
}

// Bundles the key-in pane's controls for the tb functions, built fresh at each call.
tb::KeyinPane frmMain::KeyinControls() {
    return {fraBackupDir, fraSettings, txtBackupDirPath, cmdKeyinPath[0]};
}

void frmMain::cmdKeyinBackupDir_Click() {
    tb::cmdKeyinBackupDir_Click(KeyinControls());
}

void frmMain::cmdKeyinPath_Click(int Index) {
    tb::cmdKeyinPath_Click(*this, KeyinControls(), Index);
}

void frmMain::TextBoxFocus() {
    tb::TextBoxFocus(KeyinControls());
}

QString frmMain::ValidKeyinPath(const QString& strKeyinPath) {
    return tb::ValidKeyinPath(strKeyinPath);
}

void frmMain::CreateBackupDir(const QString& strKeyinPath) {
    tb::CreateBackupDir(*this, KeyinControls(), strKeyinPath);
}

bool frmMain::MakeBackupDir(const QString& strBackupDir) {
    return tb::MakeBackupDir(strBackupDir);
}

bool frmMain::WindowsDir(const QString& strFolder) {
    return tb::WindowsDir(strFolder);
}

void frmMain::cmdDeleteBackupdir_Click() {
    // Passes whether the second option, deleting everything, is chosen.
    tb::cmdDeleteBackupdir_Click(*this, optDeleteDir[1]->isChecked(), cmdDeleteBackupdir);
}

bool frmMain::SpecialFolder(const QString& strFolder) {
    return tb::SpecialFolder(strFolder);
}

void frmMain::DeleteInsideSpecialFolder(const QString& strBackupDir) {
    tb::DeleteInsideSpecialFolder(*this, strBackupDir, cmdDeleteBackupdir);
}

void frmMain::ReadBackColor() {
    tb::ReadBackColor(*this);
}

void frmMain::ReadOtherColor() {
    tb::ReadOtherColor(*this);
}

void frmMain::SetBackColor(qint32 lngBackColor) {
    tb::SetBackColor(*this, lngBackColor);
}

void frmMain::RefreshColors() {
    tb::RefreshColors(*this);
}

// A palette change resolves every kept colour again, and a theme or style change empties the icon
// cache. The base class still receives every event.
void frmMain::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ApplicationPaletteChange:
        case QEvent::PaletteChange:
            // System colours follow the desktop: resolve every kept colour again.
            RepaintColors(this);
            break;
        case QEvent::ThemeChange:
        case QEvent::StyleChange:
            iconCache_.clear();
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

void frmMain::SaveSettings() {
    ConfigSave save;
    SaveSettings(save);
    save.Commit();
}

// Writes the same six keys that LoadSettingsSection reads: Recycle and DeleteDir from the stored
// choices, the rest from the check boxes.
void frmMain::SaveSettings(ConfigSave& save) {
    auto put = [&](const char* key, int value) {
        save.WriteString(QStringLiteral("Settings"), QString::fromLatin1(key),
                         QString::number(value));
    };
    put("AutoStart", chkAutoStart->isChecked() ? 1 : 0);
    put("Recycle", RecycleChoice);
    put("ImmediateSave", chkImmediateSave->isChecked() ? 1 : 0);
    put("PlaySound", chkSound->isChecked() ? 1 : 0);
    put("TargetDir", chkTargetDir->isChecked() ? 1 : 0);
    put("DeleteDir", DeleteDirChoice);
}

// Keeps the current user's Run key in step with the check box. It opens the key or creates it,
// checks for a non-empty Tobrevin value, then deletes that value when unchecked or writes the
// program path when checked and absent. A value already present is left as it is. A runtime error
// ends the work silently, and in every case the key is closed if opened and the cursor is
// restored.
void frmMain::chkAutoStart_Click() {
    using namespace platform;
    SetMousePointer(this, vbHourglass);
    HKEY key = 0;
    bool opened = false;
    try {
        const QString run = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        bool present = false;
        if (RegOpenKeyA(HKEY_CURRENT_USER, run, &key) == ERROR_SUCCESS) {
            opened = true;
            quint32 length = 0;
            // The first query asks only for the length; the second reads the data into a buffer of
            // that size.
            if (RegQueryValueExA(key, QStringLiteral("Tobrevin"), nullptr, nullptr, &length) ==
                    ERROR_SUCCESS &&
                length > 0) {
                QByteArray data(static_cast<int>(length), '\0');
                if (RegQueryValueExA(key, QStringLiteral("Tobrevin"), nullptr, &data, &length) ==
                    ERROR_SUCCESS) {
                    // TrimNull drops the trailing nulls, so a value made only of nulls counts as
                    // absent.
                    present = !TrimNull(QString::fromUtf8(data)).isEmpty();
                }
            }
        } else if (RegCreateKeyA(HKEY_CURRENT_USER, run, &key) == ERROR_SUCCESS) {
            opened = true;
        }
        if (opened) {
            if (!chkAutoStart->isChecked()) {
                if (present) {
                    RegDeleteValueA(key, QStringLiteral("Tobrevin"));
                }
            } else if (!present) {
                QByteArray data = (ProgramDir + OwnExeName).toUtf8();
                // The REG_SZ data carries its own terminating null.
                data.append('\0');
                RegSetValueExA(key, QStringLiteral("Tobrevin"), REG_SZ, data);
            }
        }
    } catch (const platform::RuntimeError&) {
    }
    if (opened) {
        RegCloseKey(key);
    }
    SetMousePointer(this, vbDefault);
}

// Keeps RecycleChoice and FileOpFlags in step with the option that was just turned on.
void frmMain::optRecycle_Click(int index) {
    RecycleChoice = index;
    FileOpFlags = optRecycle[0]->isChecked() ? 80 : 16;
}

// A close during or after unload is accepted at once, and a user close is refused while
// closeLocked_ is set. A close that arrives while a HandlerScope is open is ignored and tried
// again once the handlers return; the lock is checked again then. Otherwise Form_Unload runs
// before the close is accepted.
void frmMain::closeEvent(QCloseEvent* event) {
    if (unloaded_ || unloading_) {
        event->accept();
        return;
    }
    // The user's close (the caption's button, the window menu, the window manager's keys) waits
    // while a refused name does; the program's own closes and the session's end go on.
    const bool byUser = event->spontaneous();
    if (byUser && closeLocked_) {
        event->ignore();
        return;
    }
    if (platform::HandlerScope::Depth() > 0) {
        // A handler is still waiting further up: close once it has returned.
        event->ignore();
        // The QPointer turns null if the window is destroyed before the idle callback runs, and
        // the retry is then skipped.
        QPointer<frmMain> self(this);
        platform::HandlerScope::RunWhenIdle([self, byUser] {
            if (self && !(byUser && self->CloseLocked())) {
                self->close();
            }
        });
        return;
    }
    Form_Unload();
    event->accept();
}

// Set first, so a close of this window that arrives while unload is running is accepted without
// running Form_Unload a second time.
void frmMain::Form_Unload() {
    unloading_ = true;
    Step([&] { platform::SetMousePointer(this, platform::vbHourglass); });
    // The lists and the settings go to the file in one write.
    Step([&] {
        // One ConfigSave collects both sections; if one half fails, it is skipped and the other
        // still commits.
        ConfigSave save;
        Step([&] { SaveBackupData(save); });
        Step([&] { SaveSettings(save); });
        save.Commit();
    });
    Step([&] { platform::SetMousePointer(this, platform::vbDefault); });
    // The tray icon goes before any window does.
    Step([&] { Tray().DelTrayIcon(); });
    // Windows loaded after this one go first, the last loaded first.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QWidget* w = *it;
        // Menus are skipped, so the tray popup is not closed in this loop.
        if (w != this && w->isWindow() && w->isVisible() && !qobject_cast<QMenu*>(w)) {
            w->close();
        }
    }
    Timer1->stop();
    // The instance lock is released before unloaded_ is set.
    platform::SingleInstance::Release();
    unloaded_ = true;
    unloading_ = false;
    ReleaseTray();
    if (gMainForm == this) {
        gMainForm = nullptr;
    }
    if (MainLink() == this) {
        SetMainLink(nullptr);
    }
    if (onUnloaded) {
        // Posted with qApp as the context, so the callback runs from the event loop after this
        // method returns, even if this window is deleted first.
        QTimer::singleShot(0, qApp, onUnloaded);
    }
}
