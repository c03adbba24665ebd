/*
 * Runs the colour dialog: a mock-up of one list row with its three name states, 55 swatches (48
 * palette, 6 defaults, 1 custom mixed by three bars), and buttons to reload, reset, cancel or
 * save. A left press on a swatch starts a drag that carries only this dialog's token. The event
 * filter checks that token and the target, and the drop reads the colour from the swatch recorded
 * in intDragIndex and paints it on the mock-up. The mock-up keeps encoded values on its widgets
 * and in lngListBackColor; OK reads them back, writes all seven [Color] keys in one commit, then
 * calls refreshColors_. The constructor builds the controls before Form_Load, which captions them
 * and loads the saved values.
 */
#include "colours/frmColorSet.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <utility>

#include "colours/ColorModel.h"
#include "core/ConfigSave.h"
#include "core/MessageIds.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "platform/RuntimeError.h"
#include "platform_ui/ControlTable.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

using namespace tb;
using platform::Control;
using platform::Make;
using platform::PlaceControls;
using platform::SetTwipsGeometry;

namespace {

// The form's size in twips; the constructor turns it into pixels with platform::Tw.
constexpr double kFormWidth = 5505;
constexpr double kFormHeight = 3615;
// Slots 0 to 47 are the palette, 48 to 53 the defaults in kDefaults order, and 54 the custom
// swatch; lblColor is sized to exactly this count.
constexpr int kSwatches = 55;
constexpr int kCustomSwatch = 54;
// Shown on the custom swatch until a bar's value changes. All bars already sit at 0 at start, so
// resetting them emits nothing and this value stays until the first move.
constexpr qint32 kCustomStart = SystemColor(14);  // highlighted text

// The drag's MIME format. Its payload is dragToken_, never the colour itself.
const char* const kSwatchFormat = "application/x-tobrevin-swatch";

// Runs one step; an error there is passed over and the next step runs.
template <typename F>
void Step(F&& f) {
    Quiet(f);
}

// Encodes as 0x00BBGGRR: Rgb(255, 128, 0) is 255 + 32768 = 33023, that is 0x000080FF, with red in
// the low byte.
constexpr qint32 Rgb(int r, int g, int b) {
    return r + 256 * g + 65536 * b;
}

// The palette, row by row: five rows of fixed colours, then one of system colours.
constexpr qint32 kPalette[48] = {
    Rgb(255, 255, 255), Rgb(255, 192, 192), Rgb(255, 224, 192), Rgb(255, 255, 192),
    Rgb(192, 255, 192), Rgb(192, 255, 255), Rgb(192, 192, 255), Rgb(255, 192, 255),
    Rgb(224, 224, 224), Rgb(255, 128, 128), Rgb(255, 192, 128), Rgb(255, 255, 128),
    Rgb(128, 255, 128), Rgb(128, 255, 255), Rgb(128, 128, 255), Rgb(255, 128, 255),
    Rgb(192, 192, 192), Rgb(255, 0, 0),     Rgb(255, 128, 0),   Rgb(255, 255, 0),
    Rgb(0, 255, 0),     Rgb(0, 255, 255),   Rgb(0, 0, 255),     Rgb(255, 0, 255),
    Rgb(128, 128, 128), Rgb(192, 0, 0),     Rgb(192, 64, 0),    Rgb(192, 192, 0),
    Rgb(0, 192, 0),     Rgb(0, 192, 192),   Rgb(0, 0, 192),     Rgb(192, 0, 192),
    Rgb(64, 64, 64),    Rgb(128, 0, 0),     Rgb(128, 64, 0),    Rgb(128, 128, 0),
    Rgb(0, 128, 0),     Rgb(0, 128, 128),   Rgb(0, 0, 128),     Rgb(128, 0, 128),
    SystemColor(9),     SystemColor(22),    SystemColor(0),     SystemColor(15),
    SystemColor(11),    SystemColor(23),    SystemColor(1),     SystemColor(24),
};

// One default swatch: the value painted on it and the message shown as its tool tip.
struct DefaultSwatch {
    qint32 color;
    MessageId tip;
};
// The order fixes slots 48 to 53. A drop uses only the painted value, so a default swatch acts
// like any other swatch; its role shows only in the tip.
constexpr DefaultSwatch kDefaults[6] = {
    {SystemColor(COLOR_WINDOW), MsgDefaultTextBoxBack},
    {tb::DefaultButtonColor, MsgDefaultButtonBack},
    {DefaultNormalNameColor, MsgDefaultNormalText},
    {DefaultModifiedNameColor, MsgDefaultModifiedText},
    {DefaultNoSourceNameColor, MsgDefaultNoSourceText},
    {DefaultListBackColor, MsgDefaultQuickButtonAreaBack},
};

// A sunken panel label with centred text, used for every swatch, the three name-state samples and
// the file name.
QLabel* Bordered(QWidget* parent, const char* name) {
    auto* l = Make<QLabel>(parent, name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton* Graphical(QWidget* parent, const char* name) {
    auto* b = Make<QPushButton>(parent, name);
    b->setAutoFillBackground(true);
    b->setFocusPolicy(Qt::NoFocus);  // a part of the picture, not a command
    return b;
}

// Sets the loaded text plus `suffix` on a label or button; any other widget type is passed over. A
// failing load leaves the old text. Suffixes such as " &S" add an Alt mnemonic.
void Caption(QWidget* w, MessageId id, const QString& suffix = {}) {
    Step([&] {
        const QString text = LoadResString(id) + suffix;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(text);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            b->setText(text);
        }
    });
}

void Tip(QWidget* w, MessageId id) {
    Step([&] { w->setToolTip(LoadResString(id)); });
}

}  // namespace

// dragToken_ is this dialog's address in hex, so a drag started by another frmColorSet carries a
// different token and IsOurDrag refuses it.
frmColorSet::frmColorSet(QWidget* owner, std::function<void()> refreshColors)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      refreshColors_(std::move(refreshColors)),
      dragToken_(QByteArray::number(quintptr(this), 16)) {
    setObjectName(QStringLiteral("frmColorSet"));
    // close() only hides the dialog; the object stays alive for its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(platform::Tw(kFormWidth), platform::Tw(kFormHeight));
    QFont f(QStringLiteral("AR PL UMing TW"));
    f.setPixelSize(12);
    setFont(f);
    Step([&] { setWindowIcon(QIcon(LoadResPicture(QStringLiteral("app")))); });
    // CreateControls must come first, because Form_Load captions, paints and reads into the
    // widgets it makes.
    CreateControls();
    Form_Load();
}

frmColorSet::~frmColorSet() = default;

void frmColorSet::CreateControls() {
    // The mock-up: one list row and the three name states under it.
    QWidget* const form = this;
    PlaceControls({
        Control(picListWindow, form, "picListWindow", 120, 90, 5244, 1332),
        Control(Image1, picListWindow, "Image1", 90, 105, 360, 360),
        Control(lblBackupName, picListWindow, "lblBackupName", 540, 165, 960, 270),
        Control(lblFileName, picListWindow, "lblFileName", Bordered, 1500, 120, 1740, 360),
        Control(cmdBackup, picListWindow, "cmdBackup", Graphical, 3330, 105, 585, 390),
        Control(cmdRestore, picListWindow, "cmdRestore", Graphical, 3945, 105, 585, 390),
        Control(cmdDelete, picListWindow, "cmdDelete", Graphical, 4560, 105, 585, 390),
        Control(lblNormal, picListWindow, "lblNormal", Bordered, 90, 690, 1644, 480),
        Control(lblModified, picListWindow, "lblModified", Bordered, 1800, 690, 1644, 480),
        Control(lblNoSource, picListWindow, "lblNoSource", Bordered, 3510, 690, 1644, 480),
    });
    Image1->setScaledContents(true);
    Step([&] { Image1->setPixmap(LoadResPicture(QStringLiteral("app"))); });
    // Translucent: the back colour SetBackColor gives it is kept on the widget for reading back,
    // but the list window behind shows through.
    lblBackupName->setAttribute(Qt::WA_TranslucentBackground);
    for (QLabel* l : {lblNormal, lblModified, lblNoSource}) {
        l->setWordWrap(true);
    }

    // The swatches: the palette, the default row in its frame, the custom one.
    lblColor.assign(kSwatches, nullptr);
    // Eight swatches to a row at a 264-twip pitch: i = 13 gives column 5 and row 1, so x = 120 +
    // 1320 = 1440 and y = 1530 + 264 = 1794.
    for (int i = 0; i < 48; ++i) {
        QLabel* s = Bordered(this, "lblColor");
        s->setObjectName(QStringLiteral("lblColor_%1").arg(i));
        const int column = i % 8;
        const int row = i / 8;
        SetTwipsGeometry(s, 120 + 264 * column, 1530 + 264 * row, 252, 252);
        lblColor[size_t(i)] = s;
    }
    PlaceControls({
        Control(fraDefault, form, "fraDefault", 2400, 1440, 2985, 600),
        Control(lblDefalut, fraDefault, "lblDefalut", 90, 195, 840, 270),
    });
    // The six default swatches sit inside fraDefault, in slots 48 to 53 and in the order of
    // kDefaults.
    for (int k = 0; k < 6; ++k) {
        QLabel* s = Bordered(fraDefault, "lblColor");
        s->setObjectName(QStringLiteral("lblColor_%1").arg(48 + k));
        SetTwipsGeometry(s, 960 + 330 * k, 195, 252, 252);
        lblColor[48 + size_t(k)] = s;
    }
    lblColor[kCustomSwatch] = Bordered(this, "lblColor_54");
    SetTwipsGeometry(lblColor[kCustomSwatch], 2400, 2160, 396, 396);
    // Every swatch's presses and releases go to eventFilter, which turns them into
    // lblColor_MouseDown and lblColor_Click by slot index.
    for (int i = 0; i < kSwatches; ++i) {
        lblColor[size_t(i)]->installEventFilter(this);
    }

    // The bars that mix the custom swatch.
    lblRGBValue = Make<QLabel>(this, "lblRGBValue");
    SetTwipsGeometry(lblRGBValue, 2880, 2130, 2505, 240);
    // Holds references to the member pointers, so the loop below assigns lblRed, HscRed and the
    // others directly.
    struct Bar {
        QLabel*& label;
        QScrollBar*& bar;
        const char* labelName;
        const char* barName;
    };
    const Bar bars[] = {{lblRed, HscRed, "lblRed", "HscRed"},
                        {lblGreen, HscGreen, "lblGreen", "HscGreen"},
                        {lblBlue, HscBlue, "lblBlue", "HscBlue"}};
    for (int k = 0; k < 3; ++k) {
        bars[k].label = Make<QLabel>(this, bars[k].labelName);
        SetTwipsGeometry(bars[k].label, 2880, 2400 + 240 * k, 720, 210);
        QScrollBar* b = new QScrollBar(Qt::Horizontal, this);
        b->setObjectName(QLatin1String(bars[k].barName));
        SetTwipsGeometry(b, 3600, 2400 + 240 * k, 1785, 210);
        // 0 to 255 is one colour channel, the range Rgb expects; a page step moves 16.
        b->setRange(0, 255);
        b->setSingleStep(1);
        b->setPageStep(16);
        // Both the change and the scroll of a bar mix the colour again.
        connect(b, &QScrollBar::valueChanged, this, [this] { SetRGBColor(); });
        bars[k].bar = b;
    }

    // The bottom row.
    PlaceControls({
        Control(cmdDefault, form, "cmdDefault", 120, 3195, 1260, 345),
        Control(cmdLoadValue, form, "cmdLoadValue", 1455, 3195, 1260, 345),
        Control(cmdCancel, form, "cmdCancel", 2790, 3195, 1260, 345),
        Control(cmdOk, form, "cmdOk", 4125, 3195, 1260, 345),
    });
    // Not auto-default, so a focused button does not become the dialog's default button for Enter.
    for (QPushButton* b : {cmdDefault, cmdLoadValue, cmdCancel, cmdOk}) {
        b->setAutoDefault(false);
    }
    connect(cmdDefault, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdDefault_Click();
    });
    connect(cmdLoadValue, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        OriginalValue();
    });
    // Cancel only closes: it writes nothing to [Color] and runs no HandlerScope.
    connect(cmdCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdOk_Click();
    });

    // The targets of a drop; the icon takes none (a drop there is refused).
    for (QWidget* w :
         {picListWindow, static_cast<QWidget*>(lblBackupName), static_cast<QWidget*>(lblFileName),
          static_cast<QWidget*>(lblNormal), static_cast<QWidget*>(lblModified),
          static_cast<QWidget*>(lblNoSource), static_cast<QWidget*>(cmdBackup),
          static_cast<QWidget*>(cmdRestore), static_cast<QWidget*>(cmdDelete)}) {
        // Each target accepts drops and sends its drag events to eventFilter. Image1 accepts none,
        // so a drag over it reaches picListWindow, where DropTarget refuses it by position.
        w->setAcceptDrops(true);
        w->installEventFilter(this);
    }
}

void frmColorSet::Form_Load() {
    Step([&] { setWindowTitle(LoadResString(MsgSetColours)); });
    Step([&] {
        // Centres the dialog on the primary screen's free area: a 1920 x 1040 area at 0,0 and a
        // 360 x 240 dialog give x = 780 and y = 400. With no primary screen, the window stays
        // where Qt places it.
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect g = s->availableGeometry();
            move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
        }
    });

    Caption(lblBackupName, MsgBackupNameLabel);
    Caption(lblFileName, MsgFileName);
    Caption(cmdBackup, MsgBackup);
    Caption(cmdRestore, MsgRestore);
    Caption(cmdDelete, MsgDelete);
    Caption(lblNormal, MsgSavedTextColour);
    Caption(lblModified, MsgModifiedTextColour);
    Caption(lblNoSource, MsgNoSourceTextColour);
    Caption(lblDefalut, MsgDefaultColours);
    Tip(lblDefalut, MsgDragDefaultToRestore);
    // Swatch colours are kept encoded on the labels, so a system swatch keeps following the
    // desktop palette and a drop copies the encoded value.
    for (int i = 0; i < 48; ++i) {
        PaintBackColor(lblColor[size_t(i)], kPalette[i]);
    }
    for (int k = 0; k < 6; ++k) {
        PaintBackColor(lblColor[48 + size_t(k)], kDefaults[k].color);
        Tip(lblColor[48 + size_t(k)], kDefaults[k].tip);
    }
    PaintBackColor(lblColor[kCustomSwatch], kCustomStart);
    Tip(lblColor[kCustomSwatch], MsgDragCustomColour);
    Caption(lblRed, MsgRed, QStringLiteral("(R)"));
    Caption(lblGreen, MsgGreen, QStringLiteral("(G)"));
    Caption(lblBlue, MsgBlue, QStringLiteral("(B)"));
    Caption(cmdDefault, MsgDefaults);
    Tip(cmdDefault, MsgUseDefaults);
    Caption(cmdLoadValue, MsgFormerSettings, QStringLiteral(" &S"));
    Tip(cmdLoadValue, MsgBackToOpeningSettings);
    Caption(cmdCancel, MsgCancel, QStringLiteral(" &C"));
    Tip(cmdCancel, MsgLeaveUnchanged);
    Caption(cmdOk, MsgOk, QStringLiteral(" &O"));
    Tip(cmdOk, MsgSaveColoursAndLeave);

    // Loads the saved colours last, once every swatch exists, and leaves OK disabled.
    Step([&] { OriginalValue(); });
}

// Reloads the mock-up from [Color] and disables OK, which undoes drops and defaults. It is also
// the handler of cmdLoadValue.
void frmColorSet::OriginalValue() {
    // A bar that moves mixes the custom swatch again.
    HscRed->setValue(0);
    HscGreen->setValue(0);
    HscBlue->setValue(0);
    // Set here because setValue emits no change when a bar is already 0, as on the first call.
    // SetRGBColor would then not run, and the text would stay empty.
    lblRGBValue->setText(QStringLiteral("R:%1    G:%2    B:%3")
                             .arg(HscRed->value())
                             .arg(HscGreen->value())
                             .arg(HscBlue->value()));
    // This is the member ReadBackColor, not tb's. It fills lngListBackColor, which SetBackColor
    // then paints on the six background widgets.
    ReadBackColor();
    SetBackColor(lngListBackColor);
    ReadOtherColor();
    // OK stays off until a drop or cmdDefault changes something.
    cmdOk->setEnabled(false);
}

// A non-number or a missing key gives the default. A number beyond 32 bits throws and also gives
// the default. The file is never written here.
void frmColorSet::ReadBackColor() {
    try {
        qint32 value = DefaultListBackColor;
        lngListBackColor =
            ReadColorValue(QStringLiteral("BackColor"), &value) ? value : DefaultListBackColor;
    } catch (const platform::RuntimeError&) {
        lngListBackColor = DefaultListBackColor;
        SetBackColor(lngListBackColor);
    }
}

// For each of the six keys, a bad, missing or too-large value is replaced by its default, and only
// that key is written back at once. The value then reaches its widget through apply. Each key runs
// in its own Step, so a failure on one still lets the others be read.
void frmColorSet::ReadOtherColor() {
    struct Key {
        const char* key;
        qint32 fallback;
        std::function<void(qint32)> apply;
    };
    const Key keys[] = {
        {"NormalColor", DefaultNormalNameColor,
         [this](qint32 c) {
             PaintForeColor(lblNormal, c);
             PaintForeColor(lblBackupName, c);
         }},
        {"ModifiedColor", DefaultModifiedNameColor,
         [this](qint32 c) { PaintForeColor(lblModified, c); }},
        {"NoSourceColor", DefaultNoSourceNameColor,
         [this](qint32 c) { PaintForeColor(lblNoSource, c); }},
        {"BackupColor", tb::DefaultButtonColor, [this](qint32 c) { PaintBackColor(cmdBackup, c); }},
        {"RestoreColor", tb::DefaultButtonColor,
         [this](qint32 c) { PaintBackColor(cmdRestore, c); }},
        {"DeleteColor", tb::DefaultButtonColor, [this](qint32 c) { PaintBackColor(cmdDelete, c); }},
    };
    for (const Key& k : keys) {
        Step([&] {
            const QString key = QString::fromLatin1(k.key);
            qint32 value = k.fallback;
            bool good = false;
            try {
                good = ReadColorValue(key, &value);
            } catch (const platform::RuntimeError&) {
                // Beyond 32 bits: as bad as letters.
                good = false;
            }
            if (!good) {
                value = k.fallback;
                // The write's result is not checked; the default is applied even when the file
                // could not be written.
                WriteColorValue(key, value);
            }
            k.apply(value);
        });
    }
}

// Reads the values back from the widgets, not from the file. The list back colour comes from
// lngListBackColor, the name colours are fore colours, and the button colours are faces.
// lblBackupName is not saved separately; on reading, it follows NormalColor.
void frmColorSet::SaveColors() {
    const std::pair<const char*, qint32> values[] = {
        {"BackColor", lngListBackColor},
        {"NormalColor", ForeColorOf(lblNormal)},
        {"ModifiedColor", ForeColorOf(lblModified)},
        {"NoSourceColor", ForeColorOf(lblNoSource)},
        {"BackupColor", BackColorOf(cmdBackup)},
        {"RestoreColor", BackColorOf(cmdRestore)},
        {"DeleteColor", BackColorOf(cmdDelete)},
    };
    // The seven keys go to the file in one write.
    ConfigSave save;
    for (const auto& [key, value] : values) {
        save.WriteString(QStringLiteral("Color"), QString::fromLatin1(key), QString::number(value));
    }
    // refreshColors_ runs only after Commit, so the main window reads the new values. An empty
    // function is skipped.
    save.Commit();
    if (refreshColors_) {
        refreshColors_();
    }
}

// Paints the same value on the list window and the five labels inside it. lblBackupName keeps the
// value although its translucent background shows none.
void frmColorSet::SetBackColor(qint32 lngBackColor) {
    for (QWidget* w : {picListWindow, static_cast<QWidget*>(lblNormal),
                       static_cast<QWidget*>(lblModified), static_cast<QWidget*>(lblNoSource),
                       static_cast<QWidget*>(lblBackupName), static_cast<QWidget*>(lblFileName)}) {
        PaintBackColor(w, lngBackColor);
    }
}

// Example: bars at 255, 128 and 0 paint the custom swatch 33023 and show "R:255    G:128    B:0".
// The new value reaches a drop only through the swatch's kept back colour.
void frmColorSet::SetRGBColor() {
    const int red = HscRed->value();
    const int green = HscGreen->value();
    const int blue = HscBlue->value();
    PaintBackColor(lblColor[kCustomSwatch], Rgb(red, green, blue));
    lblRGBValue->setText(QStringLiteral("R:%1    G:%2    B:%3").arg(red).arg(green).arg(blue));
}

// Like the two resets below, this changes only the mock-up; nothing is written until OK saves.
void frmColorSet::DefultBackColor() {
    lngListBackColor = DefaultListBackColor;
    SetBackColor(lngListBackColor);
}

void frmColorSet::DefaultButtonColor() {
    PaintBackColor(cmdBackup, tb::DefaultButtonColor);
    PaintBackColor(cmdRestore, tb::DefaultButtonColor);
    PaintBackColor(cmdDelete, tb::DefaultButtonColor);
}

void frmColorSet::DeaultForeColor() {
    PaintForeColor(lblBackupName, DefaultNormalNameColor);
    PaintForeColor(lblNormal, DefaultNormalNameColor);
    PaintForeColor(lblModified, DefaultModifiedNameColor);
    PaintForeColor(lblNoSource, DefaultNoSourceNameColor);
}

// Resets all seven colours to their defaults in the mock-up and enables OK. [Color] stays
// untouched until OK.
void frmColorSet::cmdDefault_Click() {
    DefultBackColor();
    DeaultForeColor();
    DefaultButtonColor();
    cmdOk->setEnabled(true);
}

// Yes saves and closes, No closes without saving, and Cancel or any other answer leaves the dialog
// open. SaveColors runs inside Step, so the pointer is restored and the dialog closes even when
// saving fails.
void frmColorSet::cmdOk_Click() {
    const int answer = platform::MsgBox(QStringLiteral("是否要使用和儲存目前之設定？"),
                                        platform::vbYesNoCancel | platform::vbQuestion);
    if (answer == platform::vbYes) {
        platform::SetMousePointer(this, platform::vbHourglass);
        Step([&] { SaveColors(); });
        platform::SetMousePointer(this, platform::vbDefault);
        close();
    } else if (answer == platform::vbNo) {
        close();
    }
}

// QDrag::setMimeData takes ownership of the returned object. It carries only the token; the colour
// is read at drop from the swatch in intDragIndex.
QMimeData* frmColorSet::SwatchData() const {
    auto* data = new QMimeData;
    data->setData(QLatin1String(kSwatchFormat), dragToken_);
    return data;
}

// Only drags made by this dialog match. Another instance has a different token, and data from
// elsewhere lacks the format or holds other bytes.
bool frmColorSet::IsOurDrag(const QMimeData* data) const {
    return data != nullptr && data->data(QLatin1String(kSwatchFormat)) == dragToken_;
}

void frmColorSet::lblColor_MouseDown(int Index, Qt::MouseButton Button) {
    if (Button != Qt::LeftButton) {
        return;
    }
    // Set before exec, because exec blocks until the drop and DragDrop reads intDragIndex while it
    // runs.
    intDragIndex = Index;
    QPointer<QLabel> swatch = lblColor[size_t(Index)];
    // The drag starts on the press itself, with no movement threshold.
    auto* drag = new QDrag(swatch.data());
    drag->setMimeData(SwatchData());
    drag->exec(Qt::CopyAction);
}

// Records the index only; a click alone paints nothing.
void frmColorSet::lblColor_Click(int Index) {
    intDragIndex = Index;
}

// Returns the widget that a drop on `receiver` at `pos` applies to, or null to refuse it. Any
// receiver other than picListWindow is its own target.
QWidget* frmColorSet::DropTarget(QWidget* receiver, const QPoint& pos) const {
    if (receiver != picListWindow) {
        return receiver;
    }
    // The mock-up takes drops on its background only; its icon is no target.
    QWidget* child = picListWindow->childAt(pos);
    // childAt gives the child under `pos`. Since the other children take their own drops, this is
    // the icon; a hit on it refuses the drop, and the bare background accepts it.
    return child && child != picListWindow ? nullptr : picListWindow;
}

// The background targets set lngListBackColor so that SaveColors stores it. A name-state drop also
// repaints lblBackupName, so the row's name shows the state last dropped on. A drop on none of
// these leaves OK as it was.
void frmColorSet::DragDrop(QWidget* target) {
    // This is the swatch's encoded value, so a system colour stays a system colour after the drop.
    const qint32 colour = BackColorOf(lblColor[size_t(intDragIndex)]);
    if (target == picListWindow || target == lblBackupName || target == lblFileName) {
        lngListBackColor = colour;
        SetBackColor(colour);
    } else if (target == lblNormal || target == lblModified || target == lblNoSource) {
        PaintForeColor(target, colour);
        PaintForeColor(lblBackupName, colour);
    } else if (target == cmdBackup || target == cmdRestore || target == cmdDelete) {
        PaintBackColor(target, colour);
    } else {
        return;
    }
    cmdOk->setEnabled(true);
}

// Serves the 55 swatches for mouse events and the nine drop targets for drag events. Every event
// it handles returns true, so QDialog never sees it.
bool frmColorSet::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            // A linear search for the swatch. A release counts as a click only with the left
            // button inside the swatch, so releasing after moving off it does nothing.
            for (int i = 0; i < kSwatches; ++i) {
                if (watched != lblColor[size_t(i)]) {
                    continue;
                }
                auto* me = static_cast<QMouseEvent*>(event);
                if (event->type() == QEvent::MouseButtonPress) {
                    lblColor_MouseDown(i, me->button());
                } else if (me->button() == Qt::LeftButton &&
                           lblColor[size_t(i)]->rect().contains(me->position().toPoint())) {
                    lblColor_Click(i);
                }
                return true;
            }
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Answering on
            // each move matters over picListWindow, where the icon makes the answer depend on
            // position.
            auto* de = static_cast<QDragMoveEvent*>(event);
            if (w != nullptr && IsOurDrag(de->mimeData()) &&
                DropTarget(w, de->position().toPoint()) != nullptr) {
                de->setDropAction(Qt::CopyAction);
                de->accept();
            } else {
                de->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* de = static_cast<QDropEvent*>(event);
            // Token and target are checked again at the drop rather than taken from the last move.
            QWidget* target = w != nullptr && IsOurDrag(de->mimeData())
                                  ? DropTarget(w, de->position().toPoint())
                                  : nullptr;
            if (target) {
                de->setDropAction(Qt::CopyAction);
                de->accept();
                platform::HandlerScope scope;
                DragDrop(target);
            } else {
                de->ignore();
            }
            return true;
        }
        default:
            break;
    }
    // Events of other kinds, and presses on drop targets that are not swatches, go on to QDialog.
    return QDialog::eventFilter(watched, event);
}
