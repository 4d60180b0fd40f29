// Start-up of zorvant.exe: the application object, the main window and the message loop.
#include "app/TForm1Win32.h"
#include "app/WindowDescription.h"
#include "components/TApplicationWin32.h"
#include "rtl/ResStrings.h"
#include "rtl/WideText.h"

#include <windows.h>

#include <memory>
#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // The program takes no arguments.
    components::TApplication application(instance);
    application.Initialize();
    application.SetTitle(std::string(app::ApplicationTitleText()));

    // The main window is created hidden and shown as the message loop starts.
    auto form = std::make_unique<TForm1>(instance);
    application.SetMainWindow(form->Handle());
    form->Show(showCommand);
    const int status = application.Run();
    application.SetMainWindow(nullptr);
    return status;
}
