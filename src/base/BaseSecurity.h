// Access rights of the shared log folder.
#pragma once

#include <string>

namespace plu {

// Opens the folder to every user as a shared folder (mode 01777): anyone may add files, nobody
// may remove or replace another's. A link in the folder's place is not followed. Raises EOSError
// when the folder cannot be opened or its mode read or changed.
void GrantEveryoneFullAccess(const std::string& path);
// The same on a folder opened already.
void GrantEveryoneFullAccess(int folder);
// Closes the open folder to everyone but its owner (mode 0700), for a log folder that is not the
// shared one. Raises EOSError when the mode cannot be read or changed.
void GrantOwnerOnlyAccess(int folder);

} // namespace plu
