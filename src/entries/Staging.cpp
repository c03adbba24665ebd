#include "entries/Staging.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <algorithm>

#include "core/Globals.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "platform/AtomicFile.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/FolderTree.h"
#include "platform/Removals.h"
#include "platform/RuntimeError.h"

namespace tb {

using platform::DrivePath;
using platform::OwnFolder;

namespace {

QSet<QString>& ActiveStaging() {
    static QSet<QString> active;
    return active;
}

// One line per change, the last line of a path telling what it is:
//   <path>?new                       about to be made
//   <path>?made?<dev>?<ino>?<kept>   made (or taken) by the program; kept: 1 where the file
//                                    system keeps inode numbers
//   <path>?end                       gone, or the name was found taken
//   <path>                           given up, from a run that recorded no identity
enum class State { Given, New, Made, Ended };

struct Line {
    QString text;
    DrivePath path;
    State state = State::Given;
    OwnFolder own;
};

QString JournalHost() {
    return platform::DriveMap::ToHost(ProgramDir + QStringLiteral("TbDiscarded.txt"));
}

// Appended and never synced to the disk: neither a first copy nor a Cancel waits for it, and a
// line lost with a power cut leaves a folder on the disk, never takes one that is not ours.
bool Append(const QString& text) {
    try {
        QFile f(JournalHost());
        return f.open(QIODevice::WriteOnly | QIODevice::Append) &&
               f.write(text.toUtf8() + '\n') > 0 && f.flush();
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

bool JournalNew(const DrivePath& path) {
    return Append(path.Text() + QStringLiteral("?new"));
}

bool JournalMade(const DrivePath& path, const OwnFolder& own) {
    return Append(QStringLiteral("%1?made?%2?%3?%4")
                      .arg(path.Text())
                      .arg(own.device)
                      .arg(own.inode)
                      .arg(own.inodeKept ? 1 : 0));
}

void JournalEnd(const DrivePath& path) {
    Append(path.Text() + QStringLiteral("?end"));
}

std::optional<Line> ParseLine(const QString& text) {
    const QStringList fields = text.split(u'?');
    const std::optional<DrivePath> path = DrivePath::Parse(fields[0]);
    if (!path || !platform::tree::IsStagingName(path->Name())) {
        return std::nullopt;
    }
    Line line{text, *path, State::Given, {}};
    if (fields.size() == 1) {
        return line;
    }
    if (fields[1] == QLatin1String("new") && fields.size() == 2) {
        line.state = State::New;
    } else if (fields[1] == QLatin1String("end") && fields.size() == 2) {
        line.state = State::Ended;
    } else if (fields[1] == QLatin1String("made") && fields.size() == 5) {
        bool devOk = false;
        bool inoOk = false;
        line.state = State::Made;
        line.own.device = fields[2].toULongLong(&devOk);
        line.own.inode = fields[3].toULongLong(&inoOk);
        line.own.inodeKept = fields[4] == QLatin1String("1");
        if (!devOk || !inoOk || (!line.own.inodeKept && fields[4] != QLatin1String("0"))) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;  // cut short by a kill
    }
    return line;
}

// The last line of each path, in the order the paths first came; `bytes` gets the whole text.
std::vector<Line> ReadJournal(QByteArray* bytes = nullptr) {
    std::vector<Line> lines;
    QFile f(JournalHost());
    if (!f.open(QIODevice::ReadOnly)) {
        return lines;
    }
    const QByteArray all = f.readAll();
    if (bytes != nullptr) {
        *bytes = all;
    }
    QHash<QString, size_t> at;
    for (const QString& text : QString::fromUtf8(all).split(u'\n', Qt::SkipEmptyParts)) {
        std::optional<Line> line = ParseLine(text);
        if (!line) {
            continue;
        }
        const QString key = line->path.Text().toUpper();
        if (const auto it = at.constFind(key); it != at.cend()) {
            lines[*it] = std::move(*line);
        } else {
            at.insert(key, lines.size());
            lines.push_back(std::move(*line));
        }
    }
    return lines;
}

QByteArray JournalText(const QStringList& texts) {
    QByteArray bytes;
    for (const QString& t : texts) {
        bytes += t.toUtf8() + '\n';
    }
    return bytes;
}

// Takes the journaled folder at a line's path away, when it is still the one the program made;
// true when its removal was queued.
bool RemoveJournaled(const Line& line) {
    const QString& path = line.path.Text();
    switch (line.state) {
        case State::Made:
            return platform::RemoveInBackground(path, &line.own);
        case State::Given:
            return platform::RemoveInBackground(path);
        case State::New:
            // Killed between making it and recording what it is: nothing was put into it yet,
            // and only an empty folder goes.
            Quiet([&] { platform::RemoveDirectory(path); });
            return false;
        case State::Ended:
            break;
    }
    return false;
}

bool Idle(const DrivePath& path) {
    return !ActiveStaging().contains(path.Text().toUpper()) &&
           !platform::BeingRemovedInBackground(path.Text());
}

}  // namespace

DrivePath StagingNameIn(const DrivePath& folder) {
    return *folder.Join(
        QStringLiteral("~tbcopy-") +
        QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0'));
}

std::optional<DrivePath> MakeStagingFolder(const DrivePath& folder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DrivePath path = StagingNameIn(folder);
        const bool journaled = JournalNew(path);
        try {
            platform::MakeDirectory(path.Text());
        } catch (const platform::RuntimeError& e) {
            if (journaled) {
                JournalEnd(path);  // taken, or not made: not ours
            }
            if (e.number() != platform::errPathFileAccess) {
                return std::nullopt;
            }
            continue;
        }
        if (journaled) {
            if (const std::optional<OwnFolder> own = platform::OwnFolderAt(path.Text())) {
                JournalMade(path, *own);
            }
        }
        return path;
    }
    return std::nullopt;
}

DrivePath MoveToStaging(const DrivePath& folder) {
    const std::optional<OwnFolder> own = platform::OwnFolderAt(folder.Text());
    for (int attempt = 0;; ++attempt) {
        DrivePath staging = StagingNameIn(folder.Parent());
        const bool journaled = own && JournalMade(staging, *own);
        try {
            platform::RenameItem(folder.Text(), staging.Text());
            return staging;
        } catch (const platform::RuntimeError& e) {
            if (journaled) {
                JournalEnd(staging);
            }
            if (e.number() != platform::errFileAlreadyExists || attempt == 7) {
                throw;
            }
        }
    }
}

void SettleStaging(const DrivePath& staging) {
    Quiet([&] {
        if (GetPathType(staging.Text()) == PathMissing) {
            JournalEnd(staging);
        }
    });
}

StagingInUse::StagingInUse(const DrivePath& path) : key_(path.Text().toUpper()) {
    ActiveStaging().insert(key_);
}

StagingInUse::~StagingInUse() {
    ActiveStaging().remove(key_);
}

// A folder given up is the program's own partial copy, so it is removed, never sent to the
// trash, and off the UI thread, so that the backup answers at once. Cut short by the program's
// end, the removal is finished at the next start, or by the entry's next backup or removal.
void DiscardStaging(const DrivePath& folder) {
    DrivePath target = folder;
    std::optional<OwnFolder> own;
    Quiet([&] {
        if (!platform::tree::IsStagingName(folder.Name())) {
            target = MoveToStaging(folder);
        }
        own = platform::OwnFolderAt(target.Text());
    });
    platform::RemoveInBackground(target.Text(), own ? &*own : nullptr);
}

void RemoveStagingIn(const EntryPath& mirrorFolder) {
    const DrivePath* mirror = mirrorFolder.Folder();
    if (mirror == nullptr) {
        return;
    }
    Quiet([&] {
        for (const Line& line : ReadJournal()) {
            if (line.path.Parent() == *mirror && Idle(line.path)) {
                RemoveJournaled(line);
            }
        }
    });
}

void RemoveLeftovers(const EntryPath& mirrorFolder) {
    RemoveStagingIn(mirrorFolder);
    int err = 0;
    const platform::tree::FolderPtr mirror =
        platform::tree::Folder::Open(mirrorFolder.Text(), &err, ParentDirPath(mirrorFolder.Text()));
    std::vector<platform::tree::Entry> entries;
    if (!mirror || !mirror->List(entries, false, &err)) {
        return;
    }
    for (const platform::tree::Entry& e : entries) {
        if (e.valid && (e.IsFile() || e.IsLink()) && platform::tree::IsTemporaryFileName(e.name)) {
            platform::tree::RemoveAt(*mirror, e.host, false);
        }
    }
}

void FinishDiscardedCopies(const std::vector<EntryPath>& mirrorFolders) {
    Quiet([&] {
        QByteArray before;
        const std::vector<Line> lines = ReadJournal(&before);
        QStringList kept;
        for (const Line& line : lines) {
            if (line.state == State::Ended) {
                continue;
            }
            const DrivePath& path = line.path;
            // An older run's line tells no identity: only what lies in a record's mirror folder.
            if (line.state == State::Given &&
                std::none_of(mirrorFolders.begin(), mirrorFolders.end(), [&](const EntryPath& m) {
                    return m.Folder() != nullptr && path.Parent() == *m.Folder();
                })) {
                continue;
            }
            // A drive that is not ready keeps its lines for a later start.
            if (!platform::DriveMap::IsReady(path.Text().at(0))) {
                kept.append(line.text);
                continue;
            }
            try {
                // Queued, the line stays until a start finds the folder gone: the program's end
                // may cut the removal short.
                if (GetPathType(path.Text()) == PathFolder && RemoveJournaled(line)) {
                    kept.append(line.text);
                }
            } catch (const platform::RuntimeError&) {
                kept.append(line.text);
            }
        }
        // Rewritten once, only the lines still wanted.
        const QByteArray after = JournalText(kept);
        if (after != before) {
            platform::WriteFileAtomically(JournalHost(), after);
        }
    });
}

}  // namespace tb
