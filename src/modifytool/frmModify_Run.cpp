// The runs of the tool: a drop, the browse button, the single-file step and the folder walk
// with its report.

#include <QCheckBox>
#include <QLineEdit>

#include "core/DriveTable.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "modifytool/Modification.h"
#include "modifytool/ModifySteps.h"
#include "modifytool/frmModify.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Links.h"
#include "platform_ui/Ui.h"

using namespace tb;
using modify::RunStep;
using modify::Say;
using modify::Text;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kBrowseIncludeFiles = 0x4000;

// Where a dropped or chosen item lies: `path` is where the tool works, with the links on its way
// resolved (a link itself stays a link, which the tool leaves alone), `real` its real place with
// every link resolved. Empty when it lies on no drive.
struct ToolPlace {
    QString path;
    QString real;

    explicit ToolPlace(const QString& item) {
        const std::optional<platform::DrivePath> way = platform::RealPlace(item, true);
        const std::optional<platform::DrivePath> place = platform::RealPlace(item);
        if (way && place) {
            path = way->Text();
            real = place->Text();
        }
    }
    // The drive-kind rule that refuses the item, where it lies or where its link does (a text
    // that is no drive path lies on no local disk); none when both places are taken.
    const DriveRule* Refusing() const {
        for (const QString* p : {&real, &path}) {
            const DriveRule& rule = DriveRuleOf(DriveUse::ToolPath, *p);
            if (rule.then != DriveThen::Accept) {
                return &rule;
            }
        }
        return nullptr;
    }
    // The rule that refuses it as a whole disk; none when it is not one.
    const DriveRule* RefusingRoot() const {
        for (const QString* p : {&real, &path}) {
            const DriveRule& rule = DriveRuleOf(DriveUse::ToolPath, *p);
            if (rule.refusesRoot && IsRootFor(DriveUse::ToolPath, *p)) {
                return &rule;
            }
        }
        return nullptr;
    }
};

void PlayDing() {
    modify::Step([] { platform::PlayWaveResource(QStringLiteral("DING")); });
}

}  // namespace

void frmModify::GetTypeAttr(int MintOperation, QString& strTypeFm, QString& strTypeTo,
                            qint16& intNewAttrSet, qint16& intAttrNew) {
    switch (MintOperation) {
        case OpRemoveReadOnly:
        case OpSetReadOnly:
        case OpSetAttributes:
            strTypeFm = ValidAllType(TrimBlanks(txtReadOnlyType->text()));
            strTypeTo = strTypeFm;
            break;
        case OpChangeExtension:
            strTypeFm = chkAllType->isChecked() ? ValidAllType(QStringLiteral(".*"))
                                                : ValidAllType(TrimBlanks(txtNowType->text()));
            strTypeTo = ValidAllType(TrimBlanks(txtNewType->text()));
            return;
        default:
            return;
    }
    if (MintOperation == OpRemoveReadOnly) {
        intNewAttrSet = -1;
        intAttrNew = 0;
    } else if (MintOperation == OpSetReadOnly) {
        intNewAttrSet = 1;
        intAttrNew = 1;
    } else {
        const qint16 bits[] = {1, 32, 2, 4};  // read-only, archive, hidden, system
        qint16 value = 0;
        for (size_t i = 0; i < 4; ++i) {
            if (chkPropertities[i]->isChecked()) {
                value = qint16(value + bits[i]);
            }
        }
        intAttrNew = value;
        intNewAttrSet = value;
    }
}

QString frmModify::SearchAndSet(const QString& strPath, const QString& strTypeFm,
                                const QString& strTypeTo) {
    ModifyJob job;
    job.Operation = mintOperation;
    if (mintOperation == OpChangeExtension) {
        job.DoFiles = true;
        job.DoFolders = false;
    } else {
        job.DoFiles = mintFileFolder == ScopeFiles || mintFileFolder == ScopeFilesAndFolders;
        job.DoFolders = mintFileFolder == ScopeFolders || mintFileFolder == ScopeFilesAndFolders;
        QString fm;
        QString to;
        qint16 newAttrSet = 0;
        qint16 attrNew = 0;
        GetTypeAttr(mintOperation, fm, to, newAttrSet, attrNew);
        job.NewAttrSet = newAttrSet;
        job.AttrNew = attrNew;
    }
    job.Path = strPath;
    job.PatternFm = QLatin1Char('*') + strTypeFm;
    job.PatternTo = QLatin1Char('*') + strTypeTo;
    job.Recursive = true;

    SearchFolder(job);

    // All four or none: a total that would overflow leaves the report as it was.
    qint32 matched = mlngTotalMatched;
    qint32 changed = mlngTotalChanged;
    qint32 subDirs = mlngTotalSubDirs;
    qint32 dirsChanged = mlngTotalDirsChanged;
    AddCount(matched, job.FilesMatched);
    AddCount(changed, job.FilesChanged);
    AddCount(subDirs, job.SubFolders);
    AddCount(dirsChanged, job.FoldersChanged);
    mlngTotalMatched = matched;
    mlngTotalChanged = changed;
    mlngTotalSubDirs = subDirs;
    mlngTotalDirsChanged = dirsChanged;

    return mstrDoneMessage + kCrLf + Text(MsgFoldersPart) + kCrLf + Text(MsgMatchedTotal) +
           QString::number(mlngTotalMatched) + kCrLf + Text(MsgChangedFilesTotal) +
           QString::number(mlngTotalChanged) + kCrLf + Text(MsgSubfoldersTotal) +
           QString::number(mlngTotalSubDirs) + kCrLf + Text(MsgChangedFoldersTotal) +
           QString::number(mlngTotalDirsChanged) + Text(MsgFolderItselfIncluded);
}

bool frmModify::CheckAndRename(const QString& strPath, const QString& strTypeFm,
                               const QString& strTypeTo) {
    // The extension of the file's own name: a dot in a folder name above it does not count.
    QString e = GetExtension(ExtractFileName(strPath));
    QString fm = strTypeFm;
    if (!fm.startsWith(u'.')) {
        fm.prepend(u'.');
    }
    if (!e.startsWith(u'.')) {
        e.prepend(u'.');
    }
    if (strTypeTo.compare(e, Qt::CaseInsensitive) == 0) {
        return false;  // it has the new extension already
    }
    if (e.compare(fm, Qt::CaseInsensitive) == 0 || fm == u".*") {
        return RenameFile(strPath, NewTypePath(strPath, strTypeTo));
    }
    return false;
}

QString frmModify::NewTypePath(const QString& strSourcePath, const QString& strTypeTo) {
    return AddBackslash(ParentDirPath(strSourcePath)) +
           GetBaseName(ExtractFileName(strSourcePath)) + QLatin1Char('.') + GetExtension(strTypeTo);
}

bool frmModify::ChangeOneFile(const QString& path, const QString& strTypeFm,
                              const QString& strTypeTo, qint16 intNewAttrSet, qint16 intAttrNew) {
    const quint32 attributes = platform::GetAttributes(path);
    if (attributes &
        (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;  // a link is left alone
    }
    switch (mintOperation) {
        case OpRemoveReadOnly:
        case OpSetReadOnly:
            return mintFileFolder != ScopeFolders && ChangeReadOnly(path, intAttrNew);
        case OpSetAttributes:
            return mintFileFolder != ScopeFolders && ChangeAttributes(path, intNewAttrSet);
        case OpChangeExtension:
            return CheckAndRename(path, strTypeFm, strTypeTo);
        default:
            return false;
    }
}

void frmModify::DropOperation(const std::optional<QStringList>& data) {
    QString fm;
    QString to;
    qint16 newAttrSet = 0;
    qint16 attrNew = 0;
    GetTypeAttr(mintOperation, fm, to, newAttrSet, attrNew);
    if (!ValidTypeFm(fm) || !ValidTypeTo(to)) {
        return;
    }
    // Each report counts its own run: a run that ended early leaves nothing behind.
    ResetTotalDropped();
    platform::SetMousePointer(this, platform::vbHourglass);
    auto end = [&] { platform::SetMousePointer(this, platform::vbDefault); };

    qint32 n = 0;  // files dropped
    qint32 m = 0;  // files changed
    QString F;     // the folder part, from the last folder walked
    if (data) {
        for (const QString& item : *data) {
            const ToolPlace place(item);
            const QString& path = place.path;
            if (!path.isEmpty() && !RunStep([&] { platform::ProbeListing(path); })) {
                end();
                return;
            }
            if (const DriveRule* refusing = place.Refusing()) {
                end();
                Say(refusing->refusal.text);
                return;
            }
            if (const DriveRule* refusing = place.RefusingRoot()) {
                end();
                Say(refusing->root.text);
                return;
            }
            PathType type = PathMissing;
            bool ok = RunStep([&] { type = GetPathType(path); });
            if (ok && type == PathFolder) {
                ok = RunStep([&] { F = SearchAndSet(path, fm, to); });
            } else if (ok && type == PathFile) {
                ok = RunStep([&] { AddCount(n); }) && RunStep([&] {
                         if (ChangeOneFile(path, fm, to, newAttrSet, attrNew)) {
                             AddCount(m);
                         }
                     });
            } else {
                ok = false;  // nothing there any more: the run ends silently
            }
            if (!ok) {
                end();
                return;
            }
        }
    }
    end();

    const QString files = Text(MsgFilesPart) + kCrLf + Text(MsgDroppedFilesTotal) +
                          QString::number(n) + kCrLf + Text(MsgChangedFilesTotal) +
                          QString::number(m);
    if (!F.isEmpty()) {
        ShowResultAndDing(F + kCrLf + kCrLf + files);
    } else {
        ShowResultAndDing(mstrDoneMessage + kCrLf + files);
    }
}

void frmModify::cmdBrowse_Click() {
    QString fm;
    QString to;
    qint16 newAttrSet = 0;
    qint16 attrNew = 0;
    GetTypeAttr(mintOperation, fm, to, newAttrSet, attrNew);
    // The same checks as a drop: a box left refused must not reach a run by this route.
    if (!ValidTypeFm(fm) || !ValidTypeTo(to)) {
        return;
    }
    const QString path = BrowseLocalPath(kBrowseIncludeFiles, Text(MsgChooseFolderToChange));
    if (path.isEmpty()) {
        return;
    }
    ResetTotalDropped();
    platform::SetMousePointer(this, platform::vbHourglass);
    qint32 m = 0;
    QString F;
    PathType type = PathMissing;
    bool ok = RunStep([&] { type = GetPathType(path); });
    if (ok && type == PathFolder) {
        ok = RunStep([&] { F = SearchAndSet(path, fm, to); });
    } else if (ok && type == PathFile) {
        ok = RunStep([&] { m = ChangeOneFile(path, fm, to, newAttrSet, attrNew) ? 1 : 0; });
    }
    platform::SetMousePointer(this, platform::vbDefault);
    if (!ok) {
        return;
    }
    if (!F.isEmpty()) {
        ShowResultAndDing(F);
    } else {
        ShowResultAndDing(mstrDoneMessage + kCrLf + Text(MsgChangedFilesTotal) +
                          QString::number(m));
    }
}

QString frmModify::BrowseLocalPath(int flags, const QString& title) {
    std::optional<platform::BrowseResult> chosen;
    platform::BrowseRequest request;
    request.title = title;
    request.includeFiles = (flags & kBrowseIncludeFiles) != 0;
    if (!RunStep([&] { chosen = platform::BrowseForFolder(this, request); })) {
        return {};
    }
    if (!chosen || chosen->path.isEmpty()) {
        return {};
    }
    // "D:\." and "D:\sub\.." are the drive itself.
    const ToolPlace place(chosen->path);
    if (const DriveRule* refusing = place.Refusing()) {
        Say(refusing->refusal.text);
        return {};
    }
    if (const DriveRule* refusing = place.RefusingRoot()) {
        Say(refusing->root.text);
        return {};
    }
    return place.path;
}

void frmModify::ShowResultAndDing(const QString& text) {
    PlayDing();
    ShowResult(text);
}
