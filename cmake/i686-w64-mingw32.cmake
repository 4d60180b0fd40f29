# Cross build for 32-bit Windows with MinGW-w64 (its POSIX-threads variant, which GoogleTest's std::mutex needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZORVANT_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVANT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVANT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVANT_MINGW_TRIPLE}-windres)

# Libraries and headers come from the target's root only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVANT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, so the programs run on a bare Windows without the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The window needs Qt, which this build does not have.
set(ZORVANT_BUILD_GUI OFF CACHE BOOL "Build the window program (needs Qt 6 Widgets)" FORCE)

# Tests and test discovery run the programs under Wine through this wrapper.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()
