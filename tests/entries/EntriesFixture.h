#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>
#include <vector>

#include "colours/ColorModel.h"
#include "core/Convert.h"
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "entries/MirrorLayout.h"
#include "mainwindow/frmMain.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"
#include "support/DragDrop.h"
#include "support/ListFixture.h"

// A main window over a settings file with the given entries and backup folders, taking real
// drops.
class EntriesTest : public ListTest {
  protected:
    struct Options {
        QStringList dirs{QStringLiteral("D:\\Backup")};  // [BackupDir], made on disk
        bool immediate = false;                          // chkImmediateSave
        bool sound = false;                              // chkSound
    };

    // The record of an entry as the intake writes it: its mirror folder from the layout.
    static QString EntryRecord(const QString& name, const QString& source,
                               const QString& dir = QStringLiteral("D:\\Backup"),
                               const QString& copy = {}, const QString& date = {},
                               bool marked = false) {
        return tb::BuildListRecord(name, source, dir, tb::MirrorFolderOf(source, dir).Text(), copy,
                                   date, marked);
    }

    bool LoadRecords(const QStringList& records, const Options& options) {
        QByteArray ini = "[Settings]\n";
        ini += QByteArray("ImmediateSave=") + (options.immediate ? "1" : "0") + "\n";
        ini += QByteArray("PlaySound=") + (options.sound ? "1" : "0") + "\n";
        ini += "[BackupDir]\n";
        for (int i = 0; i < options.dirs.size(); ++i) {
            MakeDirs(options.dirs[i]);
            ini += QStringLiteral("Dir%1=%2\n").arg(i).arg(options.dirs[i]).toUtf8();
        }
        ini += "[BackupFile]\n";
        for (const QString& r : records) {
            QString key, rest;
            tb::SplitListRecord(r, key, rest);
            ini += (key + u'=' + rest + u'\n').toUtf8();
        }
        WriteIni(ini);
        return Load();
    }
    bool LoadRecords(const QStringList& records = {}) { return LoadRecords(records, Options{}); }

    QStringList Records() const {
        QStringList r;
        for (int i = 0; i < form_->lstHiddenList.count(); ++i) {
            r << form_->lstHiddenList.Record(i);
        }
        return r;
    }
    QString Record(int i) const { return form_->lstHiddenList.Record(i); }
    // The date in an entry's record.
    QString Date(int i = 0) const {
        QString name, source, dir, finalDir, path, date;
        tb::ParseListRecord(Record(i), name, source, dir, finalDir, path, date);
        return date;
    }
    // The row's Backup.
    void ClickBackup(int i = 0) {
        Form().cmdBackup[size_t(i)]->click();
        QApplication::processEvents();
    }
    // The row's Restore, its question answered OK.
    void ClickRestore(int i = 0) {
        platform::MsgBoxScript::Answer(platform::vbOK);
        Form().cmdRestore[size_t(i)]->click();
        QApplication::processEvents();
    }

    // The [BackupFile] keys and one value as the settings file holds them now.
    QStringList IniKeys() const {
        return platform::GetProfileKeys(QStringLiteral("BackupFile"), 32767, tb::ConfigFile);
    }
    QString IniValue(const QString& key) const {
        return platform::GetProfileString(QStringLiteral("BackupFile"), key, QString(), 1024,
                                          tb::ConfigFile);
    }

    static QMimeData* FileList(const QStringList& hostPaths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : hostPaths) {
            urls << QUrl::fromLocalFile(p);
        }
        data->setUrls(urls);
        return data;
    }

    // A place on the canvas that no row control covers.
    QPoint FreePlace() const { return QPoint(form_->cmdDelete[0]->geometry().right() + 3, 3); }

    // Drags the data onto `target` at `at` and drops it there, as the window system delivers a
    // drag (the drop goes to the widget that took the drag's entry), then lets the queued
    // intake run.
    void DropData(QWidget* target, QMimeData* data, QPoint at = QPoint(-1, -1)) {
        if (at == QPoint(-1, -1)) {
            at = target == form_->picListWindow ? FreePlace() : QPoint(5, 5);
        }
        SendDrop(target, data, at);
    }
    // A drop of drive paths (their host files) on the canvas.
    void Drop(const QStringList& drivePaths, QWidget* target = nullptr) {
        QStringList hosts;
        for (const QString& p : drivePaths) {
            hosts << Host(p);
        }
        DropData(target ? target : form_->picListWindow, FileList(hosts));
    }

    static QString Text(int id) { return tb::LoadResString(tb::MessageId(id)); }
    static const std::vector<platform::ShownBox>& Boxes() {
        return platform::MsgBoxScript::Shown();
    }
    static void ClearBoxes() { platform::MsgBoxScript::ClearShown(); }
    // The prompts shown so far, each with its icon.
    static std::vector<std::pair<QString, int>> Prompts() {
        std::vector<std::pair<QString, int>> r;
        for (const platform::ShownBox& b : Boxes()) {
            r.emplace_back(b.prompt, b.style & 0x70);
        }
        return r;
    }

    qint32 NameColour(int i) const { return tb::ForeColorOf(form_->lblBackupName[size_t(i)]); }
    bool Archived(const QString& drivePath) const {
        return (platform::GetAttributes(drivePath) & platform::FILE_ATTRIBUTE_ARCHIVE) != 0;
    }
};

using Box = std::pair<QString, int>;
