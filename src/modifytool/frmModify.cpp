/*
 * Builds and runs the tool window that changes read-only and other attributes, or file extensions,
 * of dropped items. The constructor places the controls in twips and wires their signals and event
 * filters in CreateControls. Form_Load then fills captions and tooltips from the string table,
 * each step under modify::Step, so a missing text leaves a control blank and the load goes on.
 * optOperation_Click keeps the window's state: it stores mintOperation and mstrDoneMessage and
 * swaps which frame and check boxes show. Drops are accepted in eventFilter and handed to
 * DropOperation through the event loop. The result panel shows text through ShowResult until OK
 * clears the running totals.
 */
#include "modifytool/frmModify.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>

#include "core/MessageIds.h"
#include "core/Resources.h"
#include "modifytool/Modification.h"
#include "modifytool/ModifySteps.h"
#include "platform/Links.h"
#include "platform_ui/ControlTable.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

using namespace tb;
using platform::Control;
using platform::ControlElement;
using platform::PlaceControls;
using platform::SetTwipsGeometry;
using platform::TwipsHeight;
using platform::TwipsWidth;

namespace {

// The window's inner size is given in twips and converted by platform::Tw before setFixedSize.
constexpr double kFormWidth = 2835;
constexpr double kFormHeight = 3450;
// The result panel: the window's inner area less 50 twips, its buttons 1.5 heights above its
// bottom.
constexpr double kPanelWidth = kFormWidth - 50;
// The panel is 3450 - 50 = 3400 twips tall and 2835 - 50 = 2785 twips wide.
constexpr double kPanelHeight = kFormHeight - 50;
constexpr double kPanelButtonHeight = 375;
// 3400 - 1.5 × 375 = 2837.5, so the panel's buttons start 562.5 twips above its bottom edge.
constexpr double kPanelButtonTop = kPanelHeight - 1.5 * kPanelButtonHeight;

// The dropped items as drive paths, in the order of the drop, each named where it lies with the
// links on its way resolved; an empty text for a file under no drive. Nothing when the data
// holds no local file.
std::optional<QStringList> DroppedFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) {
        return std::nullopt;
    }
    QStringList files;
    for (const QUrl& url : data->urls()) {
        // URLs that are not local files are skipped without leaving a slot. A local file that
        // RealPlaceOfHost cannot place under a drive keeps its slot as an empty text.
        if (url.isLocalFile()) {
            const auto path = platform::RealPlaceOfHost(url.toLocalFile(), true);
            files.append(path ? path->Text() : QString());
        }
    }
    // A drop that holds only non-local URLs gives nothing rather than an empty list.
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files;
}

// A caption with its access key written after it, as "瀏覽(&B)".
QString WithKey(MessageId id, char key) {
    // When the text is missing, only the key suffix remains, such as "(&O)".
    return modify::Text(id) + QStringLiteral("(&") + QLatin1Char(key) + QLatin1Char(')');
}

}  // namespace

frmModify::frmModify() : QWidget(nullptr) {
    setObjectName(QStringLiteral("frmModify"));
    // Closing only hides the window; the object is not deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(platform::Tw(kFormWidth), platform::Tw(kFormHeight));
    QFont f(QStringLiteral("AR PL UMing TW"));
    f.setPixelSize(12);
    setFont(f);
    modify::Step([&] { setWindowIcon(QIcon(LoadResPicture(QStringLiteral("app")))); });
    CreateControls();
    // Form_Load works on the controls that CreateControls made, so it has to run second.
    Form_Load();
}

frmModify::~frmModify() = default;

// The owner is not used. Each call makes a new window with no parent.
QWidget* frmModify::Create(QWidget* /*owner*/) {
    return new frmModify;
}

void frmModify::CreateControls() {
    // The controls in tab order, placed in twips; the frames' controls follow their frame.
    QWidget* const form = this;
    // Repeated ControlElement entries fill a control array in order. The four chkPropertities get
    // indices 0 to 3 and the two fraOperation frames 0 and 1 at the same place. cmdExit's second
    // element is added on the result panel in the next list.
    PlaceControls({
        Control(picDropArea, form, "picDropArea", 165, 120, 2508, 900),
        ControlElement(chkPropertities, picDropArea, "chkPropertities", 120, 150, 1050, 240),
        ControlElement(chkPropertities, picDropArea, "chkPropertities", 1320, 150, 1050, 240),
        ControlElement(chkPropertities, picDropArea, "chkPropertities", 120, 540, 1050, 240),
        ControlElement(chkPropertities, picDropArea, "chkPropertities", 1320, 540, 1050, 240),
        Control(imgType, picDropArea, "imgType", 0, 0, 480, 480),
        ControlElement(optOperation, form, "optOperation", 165, 1125, 1530, 240),
        ControlElement(optOperation, form, "optOperation", 165, 1395, 1530, 240),
        ControlElement(optOperation, form, "optOperation", 165, 1665, 1530, 240),
        ControlElement(optOperation, form, "optOperation", 165, 1935, 1530, 240),
        Control(cmdBrowse, form, "cmdBrowse", 1755, 1125, 915, 375),
        ControlElement(cmdExit, form, "cmdExit", 1755, 1605, 915, 375),
        ControlElement(fraOperation, form, "fraOperation", 165, 2220, 2508, 1170),
        ControlElement(fraOperation, form, "fraOperation", 165, 2220, 2508, 1170),
    });
    QGroupBox* const attributes = fraOperation[0];
    QGroupBox* const extensions = fraOperation[1];
    PlaceControls({
        Control(lblReadOnly, attributes, "lblReadOnly", 120, 270, 960, 210),
        Control(txtReadOnlyType, attributes, "txtReadOnlyType", 1110, 225, 1290, 285),
        ControlElement(optFileFolder, attributes, "optFileFolder", 120, 570, 2280, 195),
        ControlElement(optFileFolder, attributes, "optFileFolder", 120, 760, 2280, 195),
        ControlElement(optFileFolder, attributes, "optFileFolder", 120, 950, 2280, 195),
        Control(chkAllType, extensions, "chkAllType", 120, 270, 2280, 210),
        Control(lblNowType, extensions, "lblNowType", 120, 600, 1290, 210),
        Control(txtNowType, extensions, "txtNowType", 1440, 555, 960, 285),
        Control(lblNewType, extensions, "lblNewType", 120, 900, 1290, 210),
        Control(txtNewType, extensions, "txtNewType", 1440, 855, 960, 285),
        // The result panel covers the whole window while it shows; the load places it again.
        Control(fraMessage, form, "fraMessage", 25, 25, kPanelWidth, kPanelHeight),
        Control(lblMessage, fraMessage, "lblMessage", 150, 150, kPanelWidth - 300,
                kPanelHeight - 1050),
        Control(cmdOk, fraMessage, "cmdOk", 300, kPanelButtonTop, 1000, kPanelButtonHeight),
        ControlElement(cmdExit, fraMessage, "cmdExit", kPanelWidth - 1300, kPanelButtonTop, 1000,
                       kPanelButtonHeight),
    });

    picDropArea->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picDropArea->setLineWidth(2);
    imgType->setScaledContents(true);
    // This is the picture for the extension operation. It stays hidden until operation 3 is
    // chosen.
    modify::Step([&] { imgType->setPixmap(LoadResPicture(QStringLiteral("toolbar05"))); });
    // The button groups make the options exclusive, with ids equal to their indices, matching
    // ModifyOperation and ModifyScope.
    auto* operations = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        operations->addButton(optOperation[size_t(i)], i);
    }
    // The option is checked before the toggled handlers are connected, so no Click runs during
    // construction. Form_Load sets up operation 0's state directly.
    optOperation[0]->setChecked(true);
    for (QGroupBox* frame : fraOperation) {
        frame->setAutoFillBackground(true);
    }
    auto* scopes = new QButtonGroup(attributes);
    for (int i = 0; i < 3; ++i) {
        scopes->addButton(optFileFolder[size_t(i)], i);
    }
    optFileFolder[0]->setChecked(true);
    txtNowType->setMaxLength(12);
    txtNewType->setMaxLength(12);
    fraMessage->setFrameStyle(QFrame::Panel | QFrame::Raised);
    fraMessage->setAutoFillBackground(true);
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMessage->setWordWrap(true);

    // Events: options and checks raise Click whenever their value changes, from code too.
    for (int i = 0; i < 4; ++i) {
        // Only the option that turns on raises Click, so one change of option gives one Click, not
        // two.
        connect(optOperation[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                platform::HandlerScope scope;
                optOperation_Click(i);
            }
        });
        connect(chkPropertities[size_t(i)], &QCheckBox::toggled, this, [this, i] {
            platform::HandlerScope scope;
            chkPropertities_Click(i);
        });
    }
    for (int i = 0; i < 3; ++i) {
        connect(optFileFolder[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                optFileFolder_Click(i);
            }
        });
    }
    connect(chkAllType, &QCheckBox::toggled, this, [this] {
        platform::HandlerScope scope;
        chkAllType_Click();
    });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdBrowse_Click();
    });
    // Both Close buttons, on the form and on the result panel, run the same handler.
    for (int i = 0; i < 2; ++i) {
        connect(cmdExit[size_t(i)], &QPushButton::clicked, this, [this, i] {
            platform::HandlerScope scope;
            cmdExit_Click(i);
        });
    }
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        platform::HandlerScope scope;
        cmdOk_Click();
    });

    // Key presses and focus loss in the three extension boxes go through eventFilter to TypeBoxKey
    // and TypeBoxLeft.
    for (QLineEdit* box : {txtReadOnlyType, txtNowType, txtNewType}) {
        box->installEventFilter(this);
    }
    // The drop area, its picture and the four check boxes inside it all take drops. eventFilter
    // treats each of them as the same target.
    picDropArea->setAcceptDrops(true);
    picDropArea->installEventFilter(this);
    imgType->setAcceptDrops(true);
    imgType->installEventFilter(this);
    for (QCheckBox* c : chkPropertities) {
        c->setAcceptDrops(true);
        c->installEventFilter(this);
    }
}

void frmModify::Form_Load() {
    using modify::Step;
    using modify::Text;

    // 1. A third of the way into the screen.
    Step([&] {
        // Without a primary screen the window stays where it is.
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect g = s->availableGeometry();
            // For example, an available width of 1920 and a window 200 wide give x = (1920 - 200)
            // / 3 = 573, a third of the spare room to its left.
            move(g.x() + (g.width() - width()) / 3, g.y() + (g.height() - height()) / 3);
        }
    });

    // 2. The result panel over the inner area, at the back; the picture in the drop area's
    // middle.
    Step([&] {
        // (2835 - 2785) / 2 = 25 and (3450 - 3400) / 2 = 25, the same 25-twip margin that
        // CreateControls used.
        SetTwipsGeometry(fraMessage, (kFormWidth - kPanelWidth) / 2,
                         (kFormHeight - kPanelHeight) / 2, kPanelWidth, kPanelHeight);
        SetTwipsGeometry(lblMessage, 150, 150, kPanelWidth - 300, kPanelHeight - 1050);
        SetTwipsGeometry(cmdOk, 300, kPanelButtonTop, 1000, kPanelButtonHeight);
        SetTwipsGeometry(cmdExit[1], kPanelWidth - 1300, kPanelButtonTop, 1000, kPanelButtonHeight);
        // The panel is lowered behind the other controls and stays there until ShowResult raises
        // it.
        fraMessage->lower();
    });
    Step([&] {
        // The picture is centred: (2508 - 480) / 2 = 1014 across and (900 - 480) / 2 = 210 down,
        // with the placed sizes.
        SetTwipsGeometry(imgType, (TwipsWidth(picDropArea) - TwipsWidth(imgType)) / 2,
                         (TwipsHeight(picDropArea) - TwipsHeight(imgType)) / 2, TwipsWidth(imgType),
                         TwipsHeight(imgType));
    });

    // 3. Captions and tooltips.
    Step([&] { cmdOk->setText(WithKey(MsgOkButton, 'O')); });
    Step([&] { cmdOk->setToolTip(Text(MsgBackToFileSettingsWindow)); });
    for (QPushButton* b : cmdExit) {
        Step([&] { b->setText(WithKey(MsgClose, 'E')); });
        // Both Close buttons get the same caption and tooltip.
        Step([&] { b->setToolTip(Text(MsgCloseToMainWindow)); });
    }
    Step([&] { cmdBrowse->setText(WithKey(MsgBrowse, 'B')); });
    Step([&] { cmdBrowse->setToolTip(Text(MsgBrowseReadOnlyOrExtension)); });
    Step([&] { setWindowTitle(Text(MsgFileSettingsWindow)); });
    Step([&] { picDropArea->setToolTip(Text(MsgDropToSetReadOnlyOrExtension)); });
    const MessageId operationCaptions[] = {MsgRemoveReadOnly, MsgSetReadOnly, MsgSetAllAttributes,
                                           MsgChangeExtension};
    for (int i = 0; i < 4; ++i) {
        Step([&] { optOperation[size_t(i)]->setText(Text(operationCaptions[i])); });
    }
    // The panel is hidden outside any Step, after every caption step has run.
    fraMessage->hide();

    // 4. Operation 0 is chosen already.
    Step([&] { mstrDoneMessage = Text(MsgRemoveReadOnlyWorkDone); });

    // 5. The frames and their boxes.
    const MessageId operationTips[] = {MsgRemoveReadOnlyInPlace, MsgSetReadOnlyInPlace,
                                       MsgSetAllAttributesInPlace, MsgChangeExtensionInPlace};
    for (int i = 0; i < 4; ++i) {
        Step([&] { optOperation[size_t(i)]->setToolTip(Text(operationTips[i])); });
    }
    Step([&] { fraOperation[0]->setTitle(Text(MsgReadOnlySetting)); });
    Step([&] { fraOperation[1]->setTitle(Text(MsgUseKnownExtension)); });
    Step([&] { chkAllType->setText(Text(MsgAllExtensionTypes)); });
    Step([&] { chkAllType->setToolTip(Text(MsgChangeAllTypesToNew)); });
    Step([&] { lblNowType->setText(Text(MsgOldExtension)); });
    Step([&] { lblNewType->setText(Text(MsgNewExtension)); });
    Step([&] { txtNowType->setToolTip(Text(MsgChooseExtensionEsc)); });
    Step([&] { txtNewType->setToolTip(Text(MsgEnterNewExtensionEsc)); });
    Step([&] { lblReadOnly->setText(Text(MsgChosenExtension)); });
    Step([&] { txtReadOnlyType->setToolTip(Text(MsgAllFilesOrTypeEsc)); });
    // The extension frame is moved onto the attribute frame's place. Only one of the two shows at
    // a time, and optOperation_Click swaps them.
    platform::SetTwipsLeft(fraOperation[1], platform::TwipsLeft(fraOperation[0]));
    platform::SetTwipsTop(fraOperation[1], platform::TwipsTop(fraOperation[0]));
    fraOperation[1]->hide();
    fraOperation[0]->show();
    fraOperation[0]->raise();
    // The starting texts are ".*" for the attribute filter and ".txt" in both extension boxes.
    // optOperation_Click writes the same values again on each change of operation.
    txtReadOnlyType->setText(QStringLiteral(".*"));
    txtNowType->setText(QStringLiteral(".txt"));
    txtNewType->setText(QStringLiteral(".txt"));
    const MessageId scopeCaptions[] = {MsgAllFiles, MsgAllFolders, MsgAllFilesAndSubfolders};
    const MessageId scopeTips[] = {MsgFilesNotFolders, MsgFoldersNotFiles, MsgFilesAndFolders};
    for (int i = 0; i < 3; ++i) {
        Step([&] { optFileFolder[size_t(i)]->setText(Text(scopeCaptions[i])); });
        Step([&] { optFileFolder[size_t(i)]->setToolTip(Text(scopeTips[i])); });
    }
    const MessageId boxCaptions[] = {MsgReadOnly, MsgArchive, MsgHidden, MsgSystem};
    for (int i = 0; i < 4; ++i) {
        Step([&] { chkPropertities[size_t(i)]->setText(Text(boxCaptions[i])); });
        Step([&] { chkPropertities[size_t(i)]->setToolTip(Text(boxCaptions[i])); });
    }

    // 6. Only the read-only box takes a tick; no picture.
    for (QCheckBox* c : chkPropertities) {
        c->show();
        c->setEnabled(false);
    }
    // This matches operation 0 in optOperation_Click: only the read-only box is usable, and it is
    // unticked. Unticking a box that is already unticked emits no toggled, so no Click runs.
    chkPropertities[0]->setEnabled(true);
    chkPropertities[0]->setChecked(false);
    imgType->hide();
}

void frmModify::Form_Unload() {
    // Closing clears the drop totals, so the next opening counts from zero.
    ResetTotalDropped();
}

void frmModify::closeEvent(QCloseEvent* event) {
    platform::HandlerScope scope;
    Form_Unload();
    event->accept();
}

void frmModify::optOperation_Click(int Index) {
    using modify::Step;
    using modify::Text;
    // An index outside 0 to 3 changes nothing.
    if (Index < 0 || Index > 3) {
        return;
    }
    // The operation is stored first, so the check-box Click that this method can trigger sees the
    // new value.
    mintOperation = qint16(Index);
    switch (Index) {
        case OpRemoveReadOnly:
        case OpSetReadOnly: {
            const bool set = Index == OpSetReadOnly;
            for (QCheckBox* c : chkPropertities) {
                Step([&] {
                    c->show();
                    c->setEnabled(false);
                });
            }
            Step([&] {
                chkPropertities[0]->setEnabled(true);
                // Choosing operation 1 ticks the read-only box. Its Click sees mintOperation 1 and
                // checks option 1, which is already on, so no further Click follows.
                chkPropertities[0]->setChecked(set);
            });
            Step([&] { imgType->hide(); });
            Step([&] {
                picDropArea->setToolTip(Text(set ? MsgDropToSetReadOnly : MsgDropToRemoveReadOnly));
            });
            Step([&] { mstrDoneMessage = Text(set ? MsgSetReadOnlyDone : MsgRemoveReadOnlyDone); });
            Step([&] {
                cmdBrowse->setToolTip(
                    Text(set ? MsgBrowseToSetReadOnly : MsgBrowseToRemoveReadOnly));
            });
            break;
        }
        case OpSetAttributes:
            for (QCheckBox* c : chkPropertities) {
                Step([&] {
                    c->show();
                    c->setEnabled(true);
                    // mintOperation is already 2 here, so any Click these untickings raise returns
                    // at once.
                    c->setChecked(false);
                });
            }
            Step([&] { imgType->hide(); });
            Step([&] { picDropArea->setToolTip(Text(MsgDropToSetAllAttributes)); });
            Step([&] { mstrDoneMessage = Text(MsgSetAllAttributesDone); });
            break;
        case OpChangeExtension:
            for (QCheckBox* c : chkPropertities) {
                Step([&] { c->hide(); });
            }
            Step([&] { picDropArea->setToolTip(Text(MsgDropToChangeExtension)); });
            Step([&] {
                imgType->show();
                // The picture takes the drop area's tooltip, which was set just before.
                imgType->setToolTip(picDropArea->toolTip());
            });
            Step([&] { mstrDoneMessage = Text(MsgChangeExtensionDone); });
            Step([&] { cmdBrowse->setToolTip(Text(MsgBrowseToChangeExtension)); });
            break;
        default:
            break;
    }
    // Operation 3 shows the extension frame. The others show the attribute frame, titled with
    // their option's caption.
    if (Index == OpChangeExtension) {
        Step([&] {
            fraOperation[0]->hide();
            fraOperation[1]->show();
            fraOperation[1]->raise();
        });
        Step([&] {
            // Both extension boxes go back to ".txt" every time operation 3 is chosen.
            txtNowType->setText(QStringLiteral(".txt"));
            txtNewType->setText(QStringLiteral(".txt"));
        });
    } else {
        Step([&] {
            fraOperation[1]->hide();
            fraOperation[0]->show();
            fraOperation[0]->raise();
            fraOperation[0]->setTitle(optOperation[size_t(Index)]->text());
        });
        Step([&] { txtReadOnlyType->setText(QStringLiteral(".*")); });
    }
    // Focus moves to Browse only when it is enabled and visible.
    if (cmdBrowse->isEnabled() && cmdBrowse->isVisible()) {
        cmdBrowse->setFocus();
    }
}

void frmModify::optFileFolder_Click(int Index) {
    mintFileFolder = qint16(Index);
}

void frmModify::chkPropertities_Click(int Index) {
    // In operations 0 and 1 the read-only box chooses between them.
    if (mintOperation != OpRemoveReadOnly && mintOperation != OpSetReadOnly) {
        return;
    }
    // Ticked chooses option 1 and unticked chooses option 0. Unticking in operation 1 checks
    // option 0, whose Click leaves the box unticked, so the chain ends there.
    const int n = chkPropertities[size_t(Index)]->isChecked() ? 1 : 0;
    optOperation[size_t(n)]->setChecked(true);
}

void frmModify::chkAllType_Click() {
    QPalette p = txtNowType->palette();
    if (chkAllType->isChecked()) {
        // With all types chosen, the box shows ".*", gets the Midlight colour as its background
        // and is disabled.
        txtNowType->setText(QStringLiteral(".*"));
        p.setColor(QPalette::Base, p.color(QPalette::Midlight));
        txtNowType->setPalette(p);
        txtNowType->setEnabled(false);
    } else {
        txtNowType->setEnabled(true);
        // Unticking restores the default palette and the ".txt" text, not what was typed before.
        txtNowType->setPalette(QPalette());
        txtNowType->setText(QStringLiteral(".txt"));
    }
}

void frmModify::cmdExit_Click(int /*Index*/) {
    // Either Close button hides the window; closeEvent then clears the totals.
    close();
}

void frmModify::cmdOk_Click() {
    // OK clears the totals and hides the panel, which brings back the settings beneath it.
    ResetTotalDropped();
    fraMessage->hide();
    fraMessage->lower();
}

void frmModify::ResetTotalDropped() {
    mlngTotalMatched = 0;
    mlngTotalChanged = 0;
    mlngTotalSubDirs = 0;
    mlngTotalDirsChanged = 0;
}

void frmModify::ShowResult(const QString& text) {
    // lblMessage takes plain text, so the result is shown as written.
    lblMessage->setText(text);
    // The panel is raised above the controls it covers, and focus goes to OK.
    fraMessage->raise();
    fraMessage->show();
    cmdOk->setFocus();
}

bool frmModify::IsDropTarget(QObject* watched) const {
    // Every widget that CreateControls made drop-enabled counts as the drop target.
    if (watched == picDropArea || watched == imgType) {
        return true;
    }
    for (QCheckBox* c : chkPropertities) {
        if (watched == c) {
            return true;
        }
    }
    return false;
}

bool frmModify::eventFilter(QObject* watched, QEvent* event) {
    // Events of the three extension boxes are examined and passed on unless TypeBoxKey takes a
    // key.
    if (watched == txtReadOnlyType || watched == txtNowType || watched == txtNewType) {
        auto* box = static_cast<QLineEdit*>(watched);
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::InputMethod:
                // A true result swallows the key or input-method event before the box sees it.
                if (TypeBoxKey(box, event)) {
                    return true;
                }
                break;
            case QEvent::FocusOut: {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // Losing focus to another window or to a popup does not count as leaving the box;
                // only a move within the window runs TypeBoxLeft.
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                    TypeBoxLeft(box);
                }
                break;
            }
            default:
                break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (IsDropTarget(watched)) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
                // DragEnter and DragMove are accepted with the proposed action whatever the data
                // holds; the data is judged only at the drop.
                static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
                return true;
            case QEvent::Drop: {
                // The drop is taken at once and handled from the event loop, so that the run's
                // message boxes never hold up the file manager's drag.
                auto* drop = static_cast<QDropEvent*>(event);
                // The paths are read from the mime data while the drop event is still being
                // handled; the queued call gets its own list.
                std::optional<QStringList> files = DroppedFiles(drop->mimeData());
                drop->acceptProposedAction();
                // QPointer lets the queued call see that the window was deleted in the meantime
                // and then do nothing.
                QPointer<frmModify> self(this);
                QMetaObject::invokeMethod(
                    this,
                    [self, files = std::move(files)] {
                        if (self) {
                            platform::HandlerScope scope;
                            // DropOperation receives nullopt when the drop held no local file.
                            self->DropOperation(files);
                        }
                    },
                    Qt::QueuedConnection);
                return true;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
