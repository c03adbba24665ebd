#pragma once

#include <QWidget>

class QLabel;

// The splash: the program's picture with its version, shown while the main window loads.
class frmLogo : public QWidget {
    Q_OBJECT

  public:
    frmLogo();
    void Form_Load();

    QLabel* picLogo = nullptr;
    QLabel* lblVersion = nullptr;
};
