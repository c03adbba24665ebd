#pragma once

#include <QDialog>
#include <QtGlobal>
#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QMimeData;
class QPushButton;
class QScrollBar;

// The colour dialog: a mock-up of one list row, a palette, six default swatches and a custom
// swatch mixed with three bars. A swatch dragged with the left button onto a part of the mock-up
// paints that part; OK and Yes write the seven colours of [Color] and repaint the main window.
class frmColorSet : public QDialog {
    Q_OBJECT

  public:
    // `refreshColors` makes the main window read [Color] again and repaint its rows; it runs
    // after every save.
    explicit frmColorSet(QWidget* owner = nullptr, std::function<void()> refreshColors = {});
    ~frmColorSet() override;

    // The stored colours shown again, the bars at 0, OK disabled.
    void OriginalValue();
    // BackColor into lngListBackColor (a bad value gives the default and is never written).
    void ReadBackColor();
    // The other six keys onto the mock-up; a bad value gives its default, written back at once.
    void ReadOtherColor();
    // The seven colours of the mock-up into [Color], then the main window repaints.
    void SaveColors();
    // The back colour of the mock-up area and its labels.
    void SetBackColor(qint32 lngBackColor);
    // The custom swatch and the read-out from the three bars.
    void SetRGBColor();
    void DefultBackColor();
    void DefaultButtonColor();
    void DeaultForeColor();

    // What a drag of a swatch of this dialog carries; drops of anything else are refused.
    QMimeData* SwatchData() const;

    // --- Controls. ---
    QWidget* picListWindow = nullptr;  // the mock-up
    QLabel* Image1 = nullptr;
    QLabel* lblBackupName = nullptr;
    QLabel* lblFileName = nullptr;
    QPushButton* cmdBackup = nullptr;
    QPushButton* cmdRestore = nullptr;
    QPushButton* cmdDelete = nullptr;
    QLabel* lblNormal = nullptr;
    QLabel* lblModified = nullptr;
    QLabel* lblNoSource = nullptr;
    // 0..47 the palette (8 r + c), 48..53 the default swatches, 54 the custom swatch.
    std::vector<QLabel*> lblColor;
    QGroupBox* fraDefault = nullptr;
    QLabel* lblDefalut = nullptr;
    QLabel* lblRGBValue = nullptr;
    QLabel* lblRed = nullptr;
    QLabel* lblGreen = nullptr;
    QLabel* lblBlue = nullptr;
    QScrollBar* HscRed = nullptr;
    QScrollBar* HscGreen = nullptr;
    QScrollBar* HscBlue = nullptr;
    QPushButton* cmdDefault = nullptr;
    QPushButton* cmdLoadValue = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdOk = nullptr;

    // --- Form-level fields. ---
    qint32 lngListBackColor = 0;
    int intDragIndex = 0;  // the swatch last pressed; every drop applies its colour

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void Form_Load();
    void cmdDefault_Click();
    void cmdOk_Click();
    void lblColor_MouseDown(int Index, Qt::MouseButton Button);
    void lblColor_Click(int Index);
    // A drop on one of the mock-up's targets.
    void DragDrop(QWidget* target);
    // The target under `pos` (the coordinates of `receiver`), or null where a drop does nothing.
    QWidget* DropTarget(QWidget* receiver, const QPoint& pos) const;
    bool IsOurDrag(const QMimeData* data) const;

    std::function<void()> refreshColors_;
    QByteArray dragToken_;
};
