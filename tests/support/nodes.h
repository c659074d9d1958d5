// What a path itself is, for tests that check that something was left as
// it was.
#pragma once

#include <string>

namespace nodes {

// The node at the path itself (a link not followed): its inode and device,
// type and permissions, device number, owner and group, number of names,
// size and, for a link, what it holds; "nothing" when there is none. Equal
// before and after means the same node, of the same kind, left as it was.
std::string identity(const std::string &path);

}  // namespace nodes
