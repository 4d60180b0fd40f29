// The root of a directory text in drive-letter form ("C:\") or on a network share ("\\server\share\").
#include "components/DirectoryListModel.h"

namespace components {

rtl::Path PathRoot(const rtl::Path& directory) {
    if (directory.size() >= 2 && directory[1] == ':') return directory.substr(0, 2) + '\\';
    if (directory.starts_with("\\\\")) {
        // The share is the root: the server's and the share's names, then a separator.
        const std::size_t server = directory.find('\\', 2);
        if (server == rtl::Path::npos) return directory + '\\';
        const std::size_t share = directory.find('\\', server + 1);
        return share == rtl::Path::npos ? directory + '\\' : directory.substr(0, share + 1);
    }
    return {};
}

} // namespace components
