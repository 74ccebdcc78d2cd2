/*
 * Splits and joins paths purely as text, without touching the file system.
 */
#include "paths.h"

namespace tramonel {

std::string display_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // In "/a.pdf" the slash is at 0, where substr would give an empty folder instead of the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join_path(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::string quoted(const std::string& path)
{
    return "«" + display_name(path) + "»";
}

}  // namespace tramonel
