// The root of a directory text where every absolute path starts at "/".
#include "components/DirectoryListModel.h"

namespace components {

rtl::Path PathRoot(const rtl::Path& directory) {
    return directory.starts_with('/') ? rtl::Path("/") : rtl::Path();
}

} // namespace components
