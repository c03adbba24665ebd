#include "modifytool/Modification.h"

#include <limits>
#include <vector>

#include "core/Convert.h"
#include "core/PublicUse.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"

namespace tb {

using platform::FILE_ATTRIBUTE_ARCHIVE;
using platform::FILE_ATTRIBUTE_DIRECTORY;
using platform::FILE_ATTRIBUTE_HIDDEN;
using platform::FILE_ATTRIBUTE_READONLY;
using platform::FILE_ATTRIBUTE_REPARSE_POINT;
using platform::FILE_ATTRIBUTE_SYSTEM;
using platform::FindData;
using platform::RuntimeError;

namespace {

constexpr quint32 kWritableBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Names of one folder in upper case, for the collision test of a rename.
using NameSet = QSet<QString>;

bool IsLink(quint32 attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsDotEntry(const QString& name) {
    return name == u"." || name == u"..";
}

// A drive that is no longer there ends the walk; anything else only means that this one item
// cannot be read or changed.
void PassNotReady(const RuntimeError& e) {
    if (e.number() == platform::errDiskNotReady) {
        throw e;
    }
}

bool ReadAttributes(const QString& path, quint32& out) {
    try {
        out = platform::GetAttributes(path);
        return true;
    } catch (const RuntimeError& e) {
        PassNotReady(e);
        return false;
    }
}

bool WriteAttributes(const QString& path, quint32 value) {
    try {
        platform::SetAttributes(path, value & kWritableBits);
        return true;
    } catch (const RuntimeError& e) {
        PassNotReady(e);
        return false;
    }
}

// A pattern prepared once for the entries of a folder.
class Pattern {
  public:
    explicit Pattern(const QString& pattern) {
        all_ = pattern == u"*" || pattern == u"*.*";
        upper_ = pattern.toUpper();
        if (upper_.size() > 1 && upper_.endsWith(u'.')) {
            noExtension_ = true;
            upper_.chop(1);
        }
    }
    bool Matches(const QString& name) const {
        if (all_) {
            return true;
        }
        if (noExtension_ && name.contains(u'.')) {
            return false;
        }
        return platform::MatchesWildcards(upper_, name.toUpper());
    }

  private:
    QString upper_;
    bool all_ = false;
    bool noExtension_ = false;
};

// Every entry of a folder ("." and ".." included); false when it cannot be listed.
bool ListFolder(const QString& q, std::vector<FindData>& entries) {
    platform::FindHandle search;
    FindData d;
    if (!search.First(q + QStringLiteral("*.*"), d)) {
        return false;
    }
    do {
        entries.push_back(std::move(d));
        d = FindData();
    } while (search.Next(d));
    return true;
}

NameSet NamesOf(const std::vector<FindData>& entries) {
    NameSet names;
    names.reserve(qsizetype(entries.size()));
    for (const FindData& e : entries) {
        if (!IsDotEntry(e.name)) {
            names.insert(e.name.toUpper());
        }
    }
    return names;
}

// The rename of one file of the folder q (ending in a backslash) to another name in it. The
// name loses trailing dots and blanks, as the platform's names do.
bool RenameIn(const QString& q, const QString& name, QString newName, NameSet& names) {
    while (newName.endsWith(u'.') || newName.endsWith(u' ')) {
        newName.chop(1);
    }
    if (newName.isEmpty() || !platform::DriveMap::IsWindowsName(newName)) {
        return false;
    }
    const QString key = newName.toUpper();
    if (key == name.toUpper() || names.contains(key)) {
        return false;  // the same name, or another item has it (in any case)
    }
    try {
        platform::RenameItem(q + name, q + newName);
    } catch (const RuntimeError& e) {
        PassNotReady(e);
        return false;
    }
    names.remove(name.toUpper());
    names.insert(key);
    return true;
}

void SetFilesIn(ModifyJob& job, const QString& q, const std::vector<FindData>& entries,
                NameSet& names) {
    const Pattern from(job.PatternFm);
    const QString toExtension = GetExtension(job.PatternTo);
    for (const FindData& e : entries) {
        if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(e.attributes) ||
            !from.Matches(e.name)) {
            continue;
        }
        bool changed = false;
        switch (job.Operation) {
            case OpRemoveReadOnly:
            case OpSetReadOnly:
                if (job.DoFiles && qint32(e.attributes & FILE_ATTRIBUTE_READONLY) != job.AttrNew) {
                    changed = ChangeReadOnly(q + e.name, job.AttrNew);
                }
                break;
            case OpSetAttributes:
                if (job.DoFiles && qint32(e.attributes) != job.AttrNew) {
                    changed = ChangeAttributes(q + e.name, job.NewAttrSet);
                }
                break;
            case OpChangeExtension: {
                const QString own = QStringLiteral("*.") + GetExtension(e.name);
                if ((own.compare(job.PatternFm, Qt::CaseInsensitive) == 0 ||
                     job.PatternFm == u"*.*") &&
                    job.PatternTo.compare(own, Qt::CaseInsensitive) != 0) {
                    changed = RenameIn(q, e.name,
                                       GetBaseName(e.name) + QLatin1Char('.') + toExtension, names);
                }
                break;
            }
            default:
                break;
        }
        if (changed) {
            AddCount(job.FilesChanged);
        }
        AddCount(job.FilesMatched);
    }
}

void FolderStep(ModifyJob& job, const QString& folder) {
    bool changed = false;
    if (job.Operation == OpRemoveReadOnly || job.Operation == OpSetReadOnly) {
        changed = ChangeReadOnly(folder, job.AttrNew);
    } else if (job.Operation == OpSetAttributes) {
        changed = ChangeAttributes(folder, job.NewAttrSet);
    }
    if (changed) {
        AddCount(job.FoldersChanged);
    }
}

void Walk(ModifyJob& job, const QString& folder) {
    const QString q = AddBackslash(folder);
    std::vector<FindData> entries;
    if (!ListFolder(q, entries)) {
        if (!platform::DriveMap::IsReady(folder.at(0))) {
            throw RuntimeError(platform::errDiskNotReady);
        }
        return;  // a folder that cannot be listed is left alone
    }
    NameSet names;
    if (job.Operation == OpChangeExtension) {
        names = NamesOf(entries);
    }
    SetFilesIn(job, q, entries, names);
    if (job.DoFolders && job.Operation >= OpRemoveReadOnly && job.Operation <= OpSetAttributes) {
        FolderStep(job, folder);
    }
    if (!job.Recursive) {
        return;
    }
    for (const FindData& e : entries) {
        if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(e.attributes) ||
            IsDotEntry(e.name)) {
            continue;
        }
        job.Path = q + e.name;
        Walk(job, job.Path);
        AddCount(job.SubFolders);
    }
}

}  // namespace

QString GetBaseName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString GetExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

void AddCount(qint32& counter, qint32 amount) {
    qint32 sum = 0;
    if (__builtin_add_overflow(counter, amount, &sum)) {
        throw RuntimeError(errOverflow);
    }
    counter = sum;
}

bool MatchesPattern(const QString& pattern, const QString& name) {
    return Pattern(pattern).Matches(name);
}

bool ChangeReadOnly(const QString& path, qint32 attrNew) {
    quint32 now = 0;
    if (!ReadAttributes(path, now) || IsLink(now)) {
        return false;
    }
    const quint32 wanted = quint32(attrNew) & FILE_ATTRIBUTE_READONLY;
    if ((now & FILE_ATTRIBUTE_READONLY) == wanted) {
        return false;
    }
    return WriteAttributes(path,
                           (now & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) | wanted);
}

bool ChangeAttributes(const QString& path, qint32 value) {
    if (value < 0) {
        return false;
    }
    quint32 now = 0;
    if (!ReadAttributes(path, now) || IsLink(now)) {
        return false;
    }
    if ((now & ~quint32(FILE_ATTRIBUTE_DIRECTORY)) == quint32(value)) {
        return false;
    }
    return WriteAttributes(path, quint32(value));
}

bool RenameFile(const QString& oldName, const QString& newName) {
    const QString from = platform::DriveMap::Normalize(oldName);
    const QString to = platform::DriveMap::Normalize(newName);
    const QString folder = ParentDirPath(from);
    if (from.size() <= 3 || to.size() <= 3 || folder.isEmpty() || ParentDirPath(to) != folder) {
        return false;  // a rename never leaves its folder
    }
    quint32 attributes = 0;
    if (!ReadAttributes(from, attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        IsLink(attributes)) {
        return false;
    }
    const QString q = AddBackslash(folder);
    std::vector<FindData> entries;
    if (!ListFolder(q, entries)) {
        return false;
    }
    NameSet names = NamesOf(entries);
    return RenameIn(q, ExtractFileName(from), ExtractFileName(to), names);
}

void SetFilesInFolder(ModifyJob& job) {
    const QString q = AddBackslash(job.Path);
    std::vector<FindData> entries;
    if (!ListFolder(q, entries)) {
        return;
    }
    NameSet names;
    if (job.Operation == OpChangeExtension) {
        names = NamesOf(entries);
    }
    SetFilesIn(job, q, entries, names);
}

void SearchFolder(ModifyJob& job) {
    const QString start = job.Path;
    if (start.isEmpty()) {
        return;
    }
    try {
        Walk(job, start);
    } catch (...) {
        job.Path = start;
        throw;
    }
    job.Path = start;
}

}  // namespace tb
