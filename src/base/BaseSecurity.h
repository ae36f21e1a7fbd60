// Access rights of the shared log folder.
#pragma once

#include <string>

namespace plu {

// Opens the folder to every user as a shared folder (mode 01777): anyone may add files, nobody
// may remove or replace another's. Raises EOSError when the mode cannot be read or changed.
void GrantEveryoneFullAccess(const std::string& path);
// Closes the folder to everyone but its owner (mode 0700), for a log folder that is not the
// shared one. Raises EOSError when the mode cannot be read or changed.
void GrantOwnerOnlyAccess(const std::string& path);

} // namespace plu
