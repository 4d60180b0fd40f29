// An observer for the Windows walk tests that records the path of every entry the walk hands on.
#pragma once

#include "rtl/FileServices.h"
#include "walk/Walk.h"

#include <vector>

namespace wintest {

/// Records every entry the walk hands on, in the order it does.
class Recorder final : public walk::WalkObserver {
public:
    void Relocating(const rtl::Path& source) override { sources.push_back(source); }
    std::vector<rtl::Path> sources;
};

} // namespace wintest
