#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

// The engine of the attribute and extension tool: the walk of a folder tree, the attribute
// changes and the renaming of files to another extension.
namespace tb {

// The operations of the tool, by the index of their option button.
enum ModifyOperation : qint16 {
    OpRemoveReadOnly = 0,
    OpSetReadOnly = 1,
    OpSetAttributes = 2,
    OpChangeExtension = 3,
};

// What operations 0 to 2 change, by the index of their option button.
enum ModifyScope : qint16 {
    ScopeFiles = 0,
    ScopeFolders = 1,
    ScopeFilesAndFolders = 2,
};

// One folder walk. The counters start at 0 for each starting folder.
struct ModifyJob {
    bool Recursive = true;
    QString Path;       // the folder being worked on
    QString PatternFm;  // "*" followed by the extension to change from (or the filter)
    QString PatternTo;  // "*" followed by the extension to change to
    bool DoFiles = false;
    bool DoFolders = false;
    qint32 AttrNew = 0;     // the wanted value: the read-only bit (0, 1) or the whole value
    qint32 NewAttrSet = 0;  // -1 or +1 for operations 0 and 1, the whole value for 2
    qint32 FilesMatched = 0;
    qint32 FilesChanged = 0;
    qint32 SubFolders = 0;      // walked at every depth, the starting folder not counted
    qint32 FoldersChanged = 0;  // the starting folder included
    qint32 Operation = 0;       // a ModifyOperation
};

// The text before the last "."; the whole text when it holds none.
QString GetBaseName(const QString& name);
// The text after the last "."; "" when it holds none.
QString GetExtension(const QString& name);

// Adds to a 32-bit counter; an overflow is run-time error 6 and leaves the counter as it was.
void AddCount(qint32& counter, qint32 amount = 1);

// True when a name matches a search pattern as the platform's file search takes it, without
// regard to case: * any run of characters, ? one, "*.*" everything, and a pattern ending in
// "." names without an extension ("*." matches README, not a.txt).
bool MatchesPattern(const QString& pattern, const QString& name);

// Sets (attrNew 1) or clears (0) the read-only bit of a file or folder, every other bit kept,
// on the attributes as they are now. True when it was changed.
bool ChangeReadOnly(const QString& path, qint32 attrNew);
// Writes the whole attribute value (read-only, hidden, system, archive) of a file or folder
// unless it already holds exactly that. True when it was changed.
bool ChangeAttributes(const QString& path, qint32 value);

// Renames a file within its folder: never to another folder, never over an existing item (nor
// one whose name differs only in case), never by copying. True when it got its new name.
//
// These and the walk below open the levels of a path below its drive root one by one without
// following a link: a path with a link on its way reaches nothing and changes nothing.
bool RenameFile(const QString& oldName, const QString& newName);

// Applies the job to the files of job.Path that match job.PatternFm.
void SetFilesInFolder(ModifyJob& job);
// The walk of job.Path and every folder below it, depth first: each folder's files, then the
// folder itself (operations 0 to 2 when job.DoFolders), then its sub-folders. Links are never
// followed, changed or counted. A folder that cannot be listed is passed over; a drive that
// stops being ready raises run-time error 71. job.Path names the starting folder again after.
void SearchFolder(ModifyJob& job);

}  // namespace tb
