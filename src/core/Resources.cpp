/*
 * Serves compiled-in resources: a string table parsed from ":/strings.tsv" and PNG pictures under
 * ":/images/". The table is read into a hash once, on the first LoadResString call, and every
 * later call only looks ids up in it; both loaders throw the resource-not-found run-time error on
 * a miss.
 */
#include "core/Resources.h"

#include <QFile>
#include <QHash>

#include "platform/RuntimeError.h"

namespace tb {

namespace {

QString Unescape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A lone backslash at the very end is kept as a plain character; "a\nb" (backslash, n)
        // becomes a newline between a and b.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        if (next == u'n') {
            out += u'\n';
        } else if (next == u't') {
            out += u'\t';
        } else if (next == u'\\') {
            out += u'\\';
        } else {
            // Not an escape: keep both characters as they stand.
            out += c;
            out += next;
        }
    }
    return out;
}

// An unopenable file gives an empty table, so every lookup then throws; a repeated id keeps its
// last text.
QHash<int, QString> ReadTable() {
    QHash<int, QString> table;
    QFile file(QStringLiteral(":/strings.tsv"));
    if (!file.open(QIODevice::ReadOnly)) {
        return table;
    }
    const QString all = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(all).split(u'\n')) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        const qsizetype tab = line.indexOf(u'\t');
        // Skips lines without a tab and lines whose tab comes first (no id).
        if (tab <= 0) {
            continue;
        }
        bool ok = false;
        const int id = line.left(tab).toInt(&ok);
        if (ok) {
            table.insert(id, Unescape(line.mid(tab + 1)));
        }
    }
    return table;
}

}  // namespace

QString LoadResString(MessageId id) {
    // A function-local static, so the file is parsed once and its initialization is thread-safe.
    static const QHash<int, QString> table = ReadTable();
    const auto it = table.constFind(id);
    if (it == table.cend()) {
        throw platform::RuntimeError(platform::errResourceNotFound);
    }
    return *it;
}

QPixmap LoadResPicture(const QString& name) {
    QPixmap picture;
    if (name.isEmpty() ||
        !picture.load(QStringLiteral(":/images/") + name + QStringLiteral(".png"))) {
        throw platform::RuntimeError(platform::errResourceNotFound);
    }
    return picture;
}

}  // namespace tb
