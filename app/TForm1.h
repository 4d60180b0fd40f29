// The main window: two browsing columns, the notice labels between them and the GO button.
#pragma once

#include "app/GoCommand.h"
#include "app/TLabel.h"
#include "app/WindowDescription.h"
#include "components/TDirectoryListBox.h"
#include "components/TDriveComboBox.h"
#include "components/TFileListBox.h"
#include "rtl/FileServices.h"

#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QWidget>

/// The application title, which is also the main window's caption.
QString ApplicationTitle();
/// The program's icon in every size rendered for it.
QIcon ApplicationIcon();

/// The main window. Its controls stand at fixed positions laid out for 96 dpi and a 12-pixel font, scaled as a whole on screens where the window font comes out at another height.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    /// Builds the window hidden, with every control, link, font and colour, then runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);

    components::TDirectoryListBox* DirectoryListBox1;
    components::TFileListBox* FileListBox1;
    components::TFileListBox* FileListBox2;
    components::TDirectoryListBox* DirectoryListBox2;
    components::TDriveComboBox* DriveComboBox1;
    components::TDriveComboBox* DriveComboBox2;
    QPushButton* Button1;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;

    /// OnClick of Button1: in the done state closes the window; otherwise moves every file beneath the
    /// left column's directory into the right column's, re-reads both file lists and enters the done
    /// state. Every error propagates to the caller unchanged, leaving the caption "移動中".
    void Button1Click(QObject* Sender);

    /// Walks the tree below source, moving its files into DirectoryListBox2's directory.
    void checkf(const rtl::Path& source);

    /// OnCreate: enters the ready state.
    void FormCreate(QObject* Sender);

    /// The window font's text height, over the basis 12 the factor applied to every position, size and font.
    int ScaleNumerator() const { return textHeight_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* Build(const app::ControlDescription& control);
    int Scaled(int value) const;
    QMargins FrameMargins() const;
    void Place();
    void PlaceOnFrame();

    int textHeight_ = 12;
    bool placed_ = false;
    bool framed_ = false;
};
