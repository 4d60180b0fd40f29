// The thin layer over the wide Windows calls that the file services share: paths and file times.
#pragma once

#include "rtl/FileServices.h"

#include <windows.h>

#include <string>

namespace rtl {

/// The path for a wide call; an empty text (which every call refuses) for one that cannot be given.
std::wstring WideOrEmpty(const Path& path);

/// Seconds and nanoseconds since 1970 (UTC), never one product of them: a FILETIME reaches years that
/// 64-bit nanoseconds do not.
FileTime FileTimeOf(const FILETIME& time);

} // namespace rtl
