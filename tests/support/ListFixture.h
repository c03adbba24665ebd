#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/PublicUse.h"
#include "mainwindow/frmMain.h"
#include "support/MainWindowFixture.h"

// One entry of a prepared [BackupFile].
struct Entry {
    Entry(QString name_, QString source_, QString dir_ = QStringLiteral("D:\\Backup"),
          QString copy_ = {}, QString date_ = {})
        : name(std::move(name_)),
          source(std::move(source_)),
          dir(std::move(dir_)),
          copy(std::move(copy_)),
          date(std::move(date_)) {}
    QString name;
    QString source;
    QString dir;
    QString copy;  // the copy's path; empty while there is none
    QString date;
};

// A main window loaded over a settings file that holds the given entries.
class ListTest : public MainWindowTest {
  protected:
    static QString RecordOf(const Entry& e) {
        const QString finalDir = tb::ParentDirPath(e.copy.isEmpty() ? e.dir : e.copy);
        return tb::BuildListRecord(e.name, e.source, e.dir, finalDir, e.copy, e.date);
    }

    // [BackupFile] with the entries in order, after `before` (other sections).
    static QByteArray IniWith(const std::vector<Entry>& entries, const QByteArray& before = {}) {
        QByteArray ini = before + "[BackupFile]\n";
        for (const Entry& e : entries) {
            QString key, rest;
            tb::SplitListRecord(RecordOf(e), key, rest);
            ini += (key + u'=' + rest + u'\n').toUtf8();
        }
        return ini;
    }

    // n entries named f0.txt ... whose sources need not exist.
    static std::vector<Entry> Numbered(int n) {
        std::vector<Entry> entries;
        for (int i = 0; i < n; ++i) {
            entries.push_back(
                {QStringLiteral("f%1.txt").arg(i), QStringLiteral("C:\\Data\\f%1.txt").arg(i)});
        }
        return entries;
    }

    bool LoadWith(const std::vector<Entry>& entries, const QByteArray& before = {}) {
        WriteIni(IniWith(entries, before));
        return Load();
    }

    static QStringList Items(const QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        return items;
    }
};
