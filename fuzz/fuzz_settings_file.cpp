// The settings file: read, changed and read again. The input is a file, then after a NUL a few
// changes, one a line: "W<section>\t<key>\t<value>", "K<section>\t<key>" (delete a key),
// "S<section>" (delete a section), "C<section>" (clear a section), "R<section>\t<k>=<v>\t..."
// (rewrite a section whole). The changes made one by one and as one batch give the same file;
// every key of another section reads as before; each write that succeeds reads back as written
// (trimmed), each deleted key or section reads as missing, and a refused change leaves the file
// byte for byte.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "Scratch.h"
#include "platform/Profile.h"

namespace {

QString gOne, gBatch;

void Put(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::abort();
    }
}

QByteArray Get(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every section and key of the file as the reader sees them.
QStringList Snapshot(const QString& file, const QStringList& sections) {
    QStringList out;
    for (const QString& s : sections) {
        for (const QString& k : platform::host::GetProfileKeys(s, 1 << 20, file)) {
            out << s + u'\x1f' + k + u'\x1f' +
                       platform::host::GetProfileString(s, k, QString(), 1 << 20, file);
        }
    }
    return out;
}

// The reader trims ASCII blanks only.
QString TrimBlanks(const QString& s) {
    auto blank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
    };
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s[b])) {
        ++b;
    }
    while (e > b && blank(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

const QString kMissing = QStringLiteral("\x01missing");

// One change made on its own: what it did reads back, or the file stays as it was.
void Check(bool ok, const QByteArray& before, const QString& file,
           const std::function<bool()>& done) {
    if (ok ? !done() : Get(file) != before) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const QString folder = MakeScratchFolder("ini");
    gOne = folder + QStringLiteral("/one.ini");
    gBatch = folder + QStringLiteral("/batch.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    const QByteArray file = nul < 0 ? input : input.left(nul);
    const QStringList lines =
        nul < 0 ? QStringList() : QString::fromUtf8(input.mid(nul + 1)).split(u'\n');

    // The sections the file names, as a reader would ask for them.
    QStringList sections;
    for (const QString& l : QString::fromUtf8(file).split(u'\n')) {
        const QString t = l.trimmed();
        if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') {
            sections << t.mid(1, t.size() - 2);
        }
    }

    Put(gOne, file);
    Put(gBatch, file);
    platform::ProfileBatch batch;
    QStringList touched;
    for (const QString& l : lines) {
        if (l.isEmpty()) {
            continue;
        }
        const QStringList f = l.mid(1).split(u'\t');
        const QString& section = f[0];
        touched << section;
        sections << section;
        switch (l.at(0).unicode()) {
            case 'W':
                if (f.size() >= 3) {
                    const QByteArray before = Get(gOne);
                    Check(platform::host::WriteProfileString(section, f[1], f[2], gOne), before,
                          gOne, [&] {
                              return platform::host::GetProfileString(section, f[1], kMissing,
                                                                      1 << 20,
                                                                      gOne) == TrimBlanks(f[2]);
                          });
                    batch.Write(section, f[1], f[2]);
                }
                break;
            case 'K':
                if (f.size() >= 2) {
                    const QByteArray before = Get(gOne);
                    Check(platform::host::DeleteProfileKey(section, f[1], gOne), before, gOne, [&] {
                        return platform::host::GetProfileString(section, f[1], kMissing, 1 << 20,
                                                                gOne) == kMissing;
                    });
                    batch.DeleteKey(section, f[1]);
                }
                break;
            case 'S': {
                const QByteArray before = Get(gOne);
                Check(platform::host::DeleteProfileSection(section, gOne), before, gOne, [&] {
                    return platform::host::GetProfileSection(section, 1 << 20, gOne).isEmpty();
                });
                batch.DeleteSection(section);
                break;
            }
            case 'C':
            case 'R': {
                if (!platform::host::GetProfileSection(section, 1 << 20, gOne).isEmpty()) {
                    platform::host::DeleteProfileSection(section, gOne);
                }
                if (l.at(0) == u'C') {
                    batch.ClearSection(section);
                    break;
                }
                std::vector<std::pair<QString, QString>> pairs;
                for (qsizetype i = 1; i < f.size(); ++i) {
                    const qsizetype eq = f[i].indexOf(u'=');
                    pairs.emplace_back(f[i].left(eq), eq < 0 ? QString() : f[i].mid(eq + 1));
                    platform::host::WriteProfileString(section, pairs.back().first,
                                                       pairs.back().second, gOne);
                }
                batch.ReplaceSection(section, std::move(pairs));
                break;
            }
            default:
                break;
        }
    }
    if (batch.CommitHost(gBatch) != 0) {
        std::abort();
    }
    if (Get(gOne) != Get(gBatch)) {
        std::abort();  // the batch made another file than the same changes one by one
    }

    // Sections no change named read as before.
    QStringList untouched;
    for (const QString& s : sections) {
        bool named = false;
        for (const QString& t : touched) {
            named = named || s.trimmed().toCaseFolded() == t.trimmed().toCaseFolded();
        }
        if (!named) {
            untouched << s;
        }
    }
    Put(gOne, file);
    const QStringList before = Snapshot(gOne, untouched);
    if (Snapshot(gBatch, untouched) != before) {
        std::abort();
    }

    // A write reads back as written (cut to the buffer, trimmed), and the file stays readable.
    const QString value = QStringLiteral(" v%1 ").arg(size);
    if (platform::host::WriteProfileString("Fuzz", "Key", value, gBatch) &&
        platform::host::GetProfileString("Fuzz", "Key", {}, 1024, gBatch) != value.trimmed()) {
        std::abort();
    }
    return 0;
}
