/*
 * Fixture for the modify tool window: it creates and shows a frmModify for each test and gives
 * helpers to drop files on it, choose an operation and scope, read the report panel, count DING
 * sounds and inspect the message boxes shown. The drop helpers turn drive paths into host file
 * URLs and send a real drag and drop, so the form's own drop handling runs. The report builders
 * put together the exact texts the panel should show, from message ids joined by CRLF. sounds_
 * marks how many played sounds have been seen, so Dings counts only newer ones.
 */
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <memory>
#include <utility>
#include <vector>

#include "core/Resources.h"
#include "modifytool/frmModify.h"
#include "platform/Files.h"
#include "platform_ui/Ui.h"
#include "support/DragDrop.h"
#include "support/TestEnv.h"

// A tool window over the fixture's drives, taking real drops.
class ModifyTest : public TbTest {
  protected:
    void SetUp() override {
        TbTest::SetUp();
        form_ = std::make_unique<frmModify>();
        form_->show();
        QApplication::processEvents();
        // Marks the sound count after the window opens, so Dings ignores sounds played before the
        // test body.
        sounds_ = platform::PlayedSounds().size();
    }
    void TearDown() override {
        // The form is destroyed first; clearing the browse script afterwards keeps one test's
        // scripted browse answer from reaching the next.
        form_.reset();
        platform::SetBrowseScript({});
        // Flushes events the destroyed form may have left queued before the base fixture tears
        // down.
        QApplication::processEvents();
        TbTest::TearDown();
    }

    frmModify& Form() { return *form_; }

    static QString Text(int id) { return tb::LoadResString(tb::MessageId(id)); }
    static const std::vector<platform::ShownBox>& Boxes() {
        return platform::MsgBoxScript::Shown();
    }
    static void ClearBoxes() { platform::MsgBoxScript::ClearShown(); }
    // The prompts shown so far.
    static QStringList Prompts() {
        QStringList r;
        for (const platform::ShownBox& b : Boxes()) {
            r << b.prompt;
        }
        return r;
    }
    // How often DING played since the window opened (or the last call).
    int Dings() {
        const QStringList& played = platform::PlayedSounds();
        int n = 0;
        // Starts at the mark, so only newer sounds count: with sounds_ at 3 and five sounds
        // played, only entries 3 and 4 are checked.
        for (qsizetype i = sounds_; i < played.size(); ++i) {
            n += played[i] == u"DING" ? 1 : 0;
        }
        // Moves the mark, so each call counts from the previous one.
        sounds_ = played.size();
        return n;
    }

    // Checking the radio button runs the form's own handling, which is what sets mintOperation and
    // mintFileFolder in the tests.
    void Choose(int operation) { form_->optOperation[size_t(operation)]->setChecked(true); }
    void Scope(int scope) { form_->optFileFolder[size_t(scope)]->setChecked(true); }

    // Drags data onto a drop target and drops it there, then lets the queued run happen.
    void DropData(QMimeData* data, QWidget* target = nullptr) {
        // With no target given, the drop goes to the form's drop area.
        if (!target) {
            target = form_->picDropArea;
        }
        // The drop point (5, 5) sits inside the target's top-left corner.
        SendDrop(target, data, QPoint(5, 5));
    }
    // A drop of drive paths (their host files).
    void Drop(const QStringList& drivePaths, QWidget* target = nullptr) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : drivePaths) {
            // Host maps a drive path to its host file, so the form receives local file URLs as a
            // file manager would send them.
            urls << QUrl::fromLocalFile(Host(p));
        }
        data->setUrls(urls);
        DropData(data, target);
    }

    bool PanelShown() const { return form_->fraMessage->isVisible(); }
    QString Report() const { return form_->lblMessage->text(); }
    // Back to the main panel.
    void Ok() { form_->cmdOk->click(); }

    // The report texts.
    static QString FolderPart(int done, int matched, int changed, int subDirs, int dirsChanged) {
        const QString crlf = QStringLiteral("\r\n");
        // Builds the folder report: FolderPart(482, 2, 2, 0, 0) is Text(482), then Text(489),
        // Text(490) + "2", Text(479) + "2", Text(491) + "0", and finally Text(492) + "0" +
        // Text(493), each part on its own CRLF line.
        return Text(done) + crlf + Text(489) + crlf + Text(490) + QString::number(matched) + crlf +
               Text(479) + QString::number(changed) + crlf + Text(491) + QString::number(subDirs) +
               crlf + Text(492) + QString::number(dirsChanged) + Text(493);
    }
    static QString FilesPart(int dropped, int changed) {
        const QString crlf = QStringLiteral("\r\n");
        // The files part gives the count of dropped files and how many of them changed.
        return Text(477) + crlf + Text(478) + QString::number(dropped) + crlf + Text(479) +
               QString::number(changed);
    }
    static QString DropReport(const QString& first, int dropped, int changed, bool folders) {
        const QString crlf = QStringLiteral("\r\n");
        // With folders true, an empty line separates the first part from the files part; with
        // false, the files part follows the first line directly.
        return first + crlf + (folders ? crlf : QString()) + FilesPart(dropped, changed);
    }

    static quint32 Attr(const QString& drivePath) { return platform::GetAttributes(drivePath); }
    void SetAttr(const QString& drivePath, quint32 value) {
        platform::SetAttributes(drivePath, value);
    }
    // A link at a drive path holding a host target.
    void Link(const QString& hostTarget, const QString& drivePath) {
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on
        // even when the link could not be made.
        ASSERT_TRUE(QFile::link(hostTarget, Host(drivePath))) << drivePath.toStdString();
    }
    bool IsLink(const QString& drivePath) const { return QFileInfo(Host(drivePath)).isSymLink(); }

    std::unique_ptr<frmModify> form_;
    // Number of played sounds that Dings has already seen.
    qsizetype sounds_ = 0;
};
