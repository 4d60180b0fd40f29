// The main window on Windows: built from the window description over the Win32 components.
#pragma once

#include "app/GoCommand.h"
#include "app/TLabelWin32.h"
#include "app/WindowDescription.h"
#include "components/TDirectoryListBoxWin32.h"
#include "components/TDriveComboBoxWin32.h"
#include "components/TFileListBoxWin32.h"
#include "rtl/FileServices.h"

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

/// The main window. Each control's window has the identifier kFirstControlId plus its place in the
/// description's list of controls, so that tools reading the window can tell them apart.
class TForm1 : private app::MainWindowSteps {
public:
    static constexpr int kFirstControlId = 100;

    /// Builds the window hidden at its stored position, with every control, link, font and colour, then
    /// runs FormCreate; an error that escapes it is shown and creation goes on.
    explicit TForm1(HINSTANCE instance);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    components::TDirectoryListBox* DirectoryListBox1 = nullptr;
    components::TFileListBox* FileListBox1 = nullptr;
    components::TFileListBox* FileListBox2 = nullptr;
    components::TDirectoryListBox* DirectoryListBox2 = nullptr;
    components::TDriveComboBox* DriveComboBox1 = nullptr;
    components::TDriveComboBox* DriveComboBox2 = nullptr;
    HWND Button1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;

    /// OnClick of Button1: in the done state closes the window; otherwise moves every file beneath the
    /// left column's directory into the right column's, re-reads both file lists and enters the done
    /// state. Every error propagates to the caller unchanged, leaving the caption "移動中".
    void Button1Click(void* Sender);

    /// Walks the tree below source, moving its files into DirectoryListBox2's directory.
    void checkf(const rtl::Path& source) override;

    /// OnCreate: enters the ready state.
    void FormCreate(void* Sender);

    /// Shows the window for the first time: centred on the screen by its outer size, then shown as the
    /// start request asks (normal, maximised, or minimised without activation).
    void Show(int showCommand);

    /// The close request, as the title bar's close button makes it: the message loop ends.
    void Close();

    HWND Handle() const { return handle_; }

private:
    // The GO command's steps on this toolkit.
    void ShowButtonCaption(std::string_view caption) override;
    rtl::Path SourceDirectory() const override;
    void RereadFileList(int column) override;
    void CloseMainWindow() override;

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    friend struct Form1Messages;

    int Scaled(int value) const;
    RECT ScaledBounds(const app::Bounds& bounds) const;
    HFONT MakeFont(const app::FontDescription& font);
    LOGFONTW FontFor(const app::FontDescription& font) const;
    void CreateControls();
    template <typename Component>
    Component& Make();
    // The window of the control the description names name; nullptr when there is none.
    HWND FindChildWindow(std::string_view name) const;
    // The component behind the control the description names name; nullptr when it is not a Component.
    template <typename Component>
    Component* FindChild(std::string_view name) const;

    // The components the controls stand for, made as the description lists them and found by its names.
    std::vector<std::shared_ptr<void>> components_;

    HWND handle_ = nullptr;
    HFONT windowFont_ = nullptr;
    std::vector<HFONT> fonts_;
    HWND focus_ = nullptr;
    int pixelsPerInch_ = 96;
    int textHeight_ = 12;
};
