#pragma once
// The profile file that ties a source to the sink that locked it: a short text naming the
// buffer. Written to a temporary ".tmp" file beside it and renamed into place, so a reader
// never sees half of one; read strictly (anything else is not a profile).
#include <string>

#include "base/HResult.h"

namespace streambuffer {

// S_OK, or E_FAIL when the file cannot be written.
HRESULT WriteProfile(const std::string& path, const std::string& bufferId);
// S_OK with the buffer's id; E_FILE_NOT_FOUND when there is no such file, E_FAIL when it is
// not a profile.
HRESULT ReadProfile(const std::string& path, std::string* bufferId);

}  // namespace streambuffer
