#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QPushButton;

namespace tb {

// The About box's two links, fixed when the program is built (the CMake settings
// TB_HOMEPAGE_ADDRESS and TB_MAIL_ADDRESS). Both are empty unless the build names them; an
// empty one makes its link do nothing.
extern QString HomePageAddress;  // a web address
extern QString MailAddress;      // a mail address, without "mailto:"

}  // namespace tb

// The About box: the logo, the version, the rights line, the homepage and mail links, and two
// buttons that close it.
class frmAbout : public QDialog {
    Q_OBJECT

  public:
    explicit frmAbout(QWidget* owner = nullptr);
    ~frmAbout() override;

    // What the two links open: the homepage, and a new mail to MailAddress about the product.
    // Empty while its setting is empty.
    static QString HomePageLink();
    static QString MailLink();

    QLabel* picLogo = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblRights = nullptr;
    QLabel* picEmail = nullptr;
    std::vector<QPushButton*> cmdSelection;  // 1 Cancel, 2 OK; 0 unused

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Form_Load();
    void picLogo_Click();
    void picEmail_Click();
};
